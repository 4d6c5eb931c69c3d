// Runs before the program's own JavaScript. SDL 2.26 calls two helpers that emscripten 3.1.6 does not
// provide yet: resuming the Web Audio context on a user gesture, and calling a function pointer.
Module['preRun'] = Module['preRun'] || [];
if (typeof autoResumeAudioContext === 'undefined') {
  var autoResumeAudioContext = function (ctx) {
    if (typeof document === 'undefined' || !ctx || !ctx.resume) return;
    var resume = function () {
      if (ctx.state === 'suspended') ctx.resume();
      if (ctx.state === 'running') {
        ['keydown', 'mousedown', 'touchstart', 'touchend', 'pointerdown'].forEach(function (ev) {
          document.removeEventListener(ev, resume, true);
        });
      }
    };
    ['keydown', 'mousedown', 'touchstart', 'touchend', 'pointerdown'].forEach(function (ev) {
      document.addEventListener(ev, resume, true);
    });
  };
}
if (typeof dynCall === 'undefined') {
  var dynCall = function (sig, ptr, args) {
    var f = wasmTable.get(ptr);
    return args && args.length ? f.apply(null, args) : f();
  };
}
