// Node has no sound. SDL's audio without threads needs a Web Audio context: this one is silent and
// never asks for samples, so the mixer opens (and sounds decode) as with the desktop's dummy output.
if (typeof AudioContext === 'undefined') {
  var AudioContext = function () {
    this.sampleRate = 44100;
    this.destination = {};
    this.state = 'running';
  };
  AudioContext.prototype.createScriptProcessor = function () {
    return { connect: function () {}, disconnect: function () {} };
  };
  AudioContext.prototype.resume = function () {};
  AudioContext.prototype.close = function () {};
}
// SDL's audio start asks whether there is a microphone.
if (typeof navigator === 'undefined') {
  var navigator = {};
}
