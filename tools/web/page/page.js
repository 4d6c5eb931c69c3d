// The page around the game's canvas: letterboxing in portrait, high-DPI canvas, the loading bar,
// full screen, pausing while the page is out of sight. The program itself reads touches, the mouse
// and Space from the canvas through SDL.
'use strict';
(function () {
  // The game is laid out for a 9:16 portrait screen.
  var ASPECT = 9 / 16;
  // Canvas pixels at most this wide: beyond it a phone's GPU pays for detail nobody sees.
  var MAX_WIDTH = 1080;
  var stage = document.getElementById('stage');
  var canvas = document.getElementById('canvas');
  var loading = document.getElementById('loading');
  var statusLine = document.getElementById('status');
  var fill = document.getElementById('fill');
  var fullscreenButton = document.getElementById('fullscreen');
  var message = document.getElementById('message');

  // The largest 9:16 rectangle inside the stage (the screen less its safe areas), centred; the
  // canvas gets as many pixels as the screen has under it.
  function layout() {
    var w = stage.clientWidth, h = stage.clientHeight;
    if (!w || !h) return;
    var cw = Math.min(w, h * ASPECT), ch = cw / ASPECT;
    cw = Math.floor(cw);
    ch = Math.floor(ch);
    canvas.style.width = cw + 'px';
    canvas.style.height = ch + 'px';
    canvas.style.left = Math.floor((w - cw) / 2) + 'px';
    canvas.style.top = Math.floor((h - ch) / 2) + 'px';
    var ratio = Math.min(window.devicePixelRatio || 1, MAX_WIDTH / cw);
    var pw = Math.max(1, Math.round(cw * ratio)), ph = Math.max(1, Math.round(ch * ratio));
    if (canvas.width !== pw || canvas.height !== ph) {
      canvas.width = pw;
      canvas.height = ph;
    }
  }
  // Rotation and resizing settle over a frame or two (the browser's bars come and go).
  function relayout() {
    layout();
    requestAnimationFrame(layout);
    setTimeout(layout, 250);
  }
  window.addEventListener('resize', relayout);
  window.addEventListener('orientationchange', relayout);
  document.addEventListener('fullscreenchange', relayout);
  document.addEventListener('webkitfullscreenchange', relayout);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', relayout);
  layout();

  // Full screen on request (a tap on the button), held in portrait where the browser allows it.
  var root = document.documentElement;
  var requestFullscreen = root.requestFullscreen || root.webkitRequestFullscreen;
  if (requestFullscreen) {
    fullscreenButton.style.display = 'block';
    fullscreenButton.addEventListener('click', function () {
      var result = requestFullscreen.call(root, { navigationUI: 'hide' });
      var lock = function () {
        if (screen.orientation && screen.orientation.lock) screen.orientation.lock('portrait').catch(function () {});
      };
      if (result && result.then) result.then(lock).catch(function () {});
      else lock();
    });
    document.addEventListener('fullscreenchange', function () {
      fullscreenButton.style.display = document.fullscreenElement ? 'none' : 'block';
    });
  }

  // The game's own loop stops while the page is out of sight, its sound too, and the time away is
  // not played when it comes back.
  function audioContext() {
    return Module.SDL2 && Module.SDL2.audioContext;
  }
  document.addEventListener('visibilitychange', function () {
    var hidden = document.visibilityState === 'hidden';
    if (Module._eggtrain_page_hidden && Module.calledRun) Module._eggtrain_page_hidden(hidden ? 1 : 0);
    var ctx = audioContext();
    if (ctx) {
      if (hidden && ctx.state === 'running') ctx.suspend();
      else if (!hidden && ctx.state === 'suspended') ctx.resume();
    }
    if (hidden && Module.syncData) Module.syncData();
  });
  window.addEventListener('pagehide', function () {
    if (Module.syncData) Module.syncData();
  });

  // Options from the address: ?seed=N (a fixed random seed) and ?stats=URL (the statistics server).
  var args = ['--assets', '/assets', '--data-dir', '/data'];
  var query = new URLSearchParams(location.search);
  if (query.get('seed')) args.push('--seed', query.get('seed'));
  if (query.get('stats')) args.push('--stats-url', query.get('stats'));

  function show(text) {
    message.textContent = text;
    message.style.display = 'block';
  }

  window.Module = {
    canvas: canvas,
    arguments: args,
    print: function (text) { console.log(text); },
    printErr: function (text) { console.log(text); },
    // emscripten reports the data download as "Downloading data... (loaded/total)".
    setStatus: function (text) {
      if (!text) {
        loading.style.display = 'none';
        return;
      }
      var m = text.match(/\((\d+(?:\.\d+)?)\/(\d+)\)/);
      if (m) {
        fill.style.width = Math.min(100, (100 * Number(m[1])) / Number(m[2])).toFixed(1) + '%';
        statusLine.textContent = 'Loading…';
      } else if (/^Running/.test(text)) {
        fill.style.width = '100%';
      }
    },
    monitorRunDependencies: function () {},
    onRuntimeInitialized: function () {
      loading.style.display = 'none';
    },
    // The window SDL opened in main has sized the canvas its own way: the page's size is put back.
    postRun: [relayout],
    onGameEnded: function (status) {
      show(status === 0 ? 'Thanks for playing.' : 'The game stopped (see the console).');
    },
    onAbort: function (what) {
      loading.style.display = 'none';
      show('The game could not start: ' + what);
    },
  };
  if (!window.WebAssembly || !document.createElement('canvas').getContext('webgl2')) {
    loading.style.display = 'none';
    show('This browser cannot run the game: it needs WebAssembly and WebGL 2.');
  }
})();
