// Runs inside the program's instance before its start: when the page's audio context has
// AudioWorklet, the ring's player is loaded into it first (the start waits for it); without
// it the backend falls back to a ScriptProcessor.
function newyearRingPlayer() {
  // The ring's copy on the audio thread: 16-bit samples, two a frame. Messages write into it,
  // reset it, start or stop it; the play cursor (bytes) goes back every 512 frames.
  class NewYearRing extends AudioWorkletProcessor {
    constructor() {
      super();
      this.ring = new Int16Array(32768);
      this.frames = 16384;
      this.cursor = 0;
      this.playing = false;
      this.closed = false;
      this.quanta = 0;
      this.port.onmessage = (e) => {
        const m = e.data;
        if (m.op === 'write') {
          // Only inside the ring, whatever a message says.
          const room = this.ring.length - m.at;
          if (m.at >= 0 && room > 0) this.ring.set(m.data.length > room ? m.data.subarray(0, room) : m.data, m.at);
        } else if (m.op === 'reset') {
          this.frames = m.frames;
          this.ring = new Int16Array(2 * m.frames);
          this.cursor = 0;
          this.playing = false;
        } else if (m.op === 'play') {
          this.playing = m.on;
        } else if (m.op === 'close') {
          this.closed = true;
        }
      };
    }
    process(inputs, outputs) {
      const out = outputs[0];
      const l = out[0], r = out[1] || out[0];
      if (this.playing && this.frames > 0) {
        let c = this.cursor;
        for (let i = 0; i < l.length; i++) {
          l[i] = this.ring[2 * c] / 32768;
          r[i] = this.ring[2 * c + 1] / 32768;
          if (++c >= this.frames) c = 0;
        }
        this.cursor = c;
        if ((++this.quanta & 3) === 0) this.port.postMessage(c * 4);
      }
      return !this.closed;
    }
  }
  registerProcessor('newyear-ring', NewYearRing);
}

Module['preRun'] = [].concat(Module['preRun'] || [], function() {
  var ctx = Module['audioContext'];
  if (!ctx || !ctx.audioWorklet || typeof AudioWorkletNode === 'undefined') return;
  addRunDependency('newyear-ring');
  var url = URL.createObjectURL(new Blob(['(' + newyearRingPlayer.toString() + ')();'],
                                         {type: 'application/javascript'}));
  ctx.audioWorklet.addModule(url)
      .then(function() { Module['audioWorkletReady'] = true; },
            function(e) { console.warn('newyear: no AudioWorklet (' + e + '), a ScriptProcessor plays instead'); })
      .then(function() {
        URL.revokeObjectURL(url);
        removeRunDependency('newyear-ring');
      });
});
