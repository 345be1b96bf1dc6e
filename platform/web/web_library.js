// The page's side of the browser backend (see web_internal.h): canvas, keys, visibility, the
// audio node and the sound timer. The page hands in Module.canvas and, after the click,
// Module.audioContext; Module.onExit and Module.messageBox tell it what happened.
mergeInto(LibraryManager.library, {
  $NY: {
    width: 320,  // the picture, as the program draws it (PlatScreenWidth x PlatScreenHeight)
    height: 200,
    events: [],
    timer: 0,
    audio: null,
    context: null,
    image: null,
    listeners: [],
    listen: function(target, type, handler) {
      target.addEventListener(type, handler);
      NY.listeners.push([target, type, handler]);
    },
  },

  web_js_create_window__deps: ['$NY'],
  web_js_create_window: function(active) {
    // What WM_ACTIVATEAPP tells the program: a hidden page is inactive.
    var update = function() { HEAPU32[active >> 2] = document.hidden ? 0 : 1; };
    update();
    NY.listen(document, 'visibilitychange', update);
    NY.listen(window, 'keydown', function(e) {
      if (e.key === 'Escape' || e.keyCode === 27) {
        NY.events.push(1);  // WebEventClose
        e.preventDefault();
      }
    });
    var canvas = Module['canvas'];
    if (canvas) canvas.style.cursor = 'none';
  },

  web_js_take_event__deps: ['$NY'],
  web_js_take_event: function() { return NY.events.length ? NY.events.shift() : 0; },

  web_js_post_event__deps: ['$NY'],
  web_js_post_event: function(e) { NY.events.push(e); },

  web_js_message_box: function(text, caption) {
    var t = UTF8ToString(text), c = UTF8ToString(caption);
    console.error(c + ': ' + t);
    if (Module['messageBox']) Module['messageBox'](t, c);
    else alert(c + '\n' + t);
  },

  web_js_shutdown__deps: ['$NY', 'web_js_timer', 'web_js_audio_close'],
  web_js_shutdown: function(code) {
    _web_js_timer(0);
    _web_js_audio_close();
    NY.listeners.forEach(function(l) { l[0].removeEventListener(l[1], l[2]); });
    NY.listeners = [];
    var canvas = Module['canvas'];
    if (canvas) canvas.style.cursor = '';
  },

  web_js_canvas_ready__deps: ['$NY'],
  web_js_canvas_ready: function() {
    var canvas = Module['canvas'];
    if (!canvas || !canvas.getContext) return 0;
    canvas.width = NY.width;
    canvas.height = NY.height;
    NY.context = canvas.getContext('2d', {alpha: false});
    if (!NY.context) return 0;
    NY.image = NY.context.createImageData(NY.width, NY.height);
    return 1;
  },

  web_js_show__deps: ['$NY'],
  web_js_show: function(rgba) {
    // A copy: the program's memory may grow and move under a view of it.
    NY.image.data.set(HEAPU8.subarray(rgba, rgba + NY.width * NY.height * 4));
    NY.context.putImageData(NY.image, 0, 0);
  },

  // ---- Sound ------------------------------------------------------------------------------
  // The ring's copy in the node is 16-bit samples, two a frame; the cursor is in bytes.

  web_js_audio_open__deps: ['$NY'],
  web_js_audio_open: function() {
    var ctx = Module['audioContext'];
    if (!ctx) return 1;
    // The ring holds 44100 Hz frames; a context at another rate would play them at its own.
    if (ctx.sampleRate !== 44100) return 2;
    var a = {ring: new Int16Array(32768), frames: 16384, cursor: 0, playing: false, reports: 0, worklet: false};
    try {
      if (Module['audioWorkletReady']) {
        a.node = new AudioWorkletNode(ctx, 'newyear-ring',
                                      {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
        a.node.port.onmessage = function(e) {
          a.cursor = e.data;
          a.reports++;
        };
        a.worklet = true;
      } else {
        a.node = ctx.createScriptProcessor(1024, 1, 2);
        a.node.onaudioprocess = function(e) {
          var l = e.outputBuffer.getChannelData(0), r = e.outputBuffer.getChannelData(1);
          var frame = a.cursor >> 2;
          for (var i = 0; i < l.length; i++) {
            if (a.playing) {
              l[i] = a.ring[2 * frame] / 32768;
              r[i] = a.ring[2 * frame + 1] / 32768;
              if (++frame >= a.frames) frame = 0;
            } else {
              l[i] = r[i] = 0;
            }
          }
          a.cursor = frame << 2;
          if (a.playing) a.reports++;
        };
      }
      a.node.connect(ctx.destination);
    } catch (e) {
      console.error('newyear: no audio node: ' + e);
      return 3;
    }
    NY.audio = a;
    Module['audio'] = a;  // for the page's own checks: cursor, reports, worklet
    return 0;
  },

  web_js_audio_reset__deps: ['$NY'],
  web_js_audio_reset: function(bytes) {
    var a = NY.audio;
    if (!a) return;
    a.frames = bytes >> 2;
    a.ring = new Int16Array(bytes >> 1);
    a.cursor = 0;
    a.playing = false;
    if (a.worklet) a.node.port.postMessage({op: 'reset', frames: a.frames});
  },

  web_js_audio_write__deps: ['$NY'],
  web_js_audio_write: function(offset, bytes, count) {
    var a = NY.audio;
    if (!a) return;
    var samples = HEAP16.slice(bytes >> 1, (bytes + count) >> 1);
    if (a.worklet) a.node.port.postMessage({op: 'write', at: offset >> 1, data: samples}, [samples.buffer]);
    else a.ring.set(samples, offset >> 1);
  },

  web_js_audio_play__deps: ['$NY'],
  web_js_audio_play: function(on) {
    var a = NY.audio;
    if (!a) return;
    a.playing = !!on;
    if (a.worklet) a.node.port.postMessage({op: 'play', on: a.playing});
  },

  web_js_audio_cursor__deps: ['$NY'],
  web_js_audio_cursor: function() { return NY.audio ? NY.audio.cursor : 0; },

  web_js_audio_close__deps: ['$NY'],
  web_js_audio_close: function() {
    var a = NY.audio;
    if (!a) return;
    a.playing = false;
    if (a.worklet) a.node.port.postMessage({op: 'close'});
    else a.node.onaudioprocess = null;
    a.node.disconnect();
    NY.audio = null;
  },

  // ---- The sound timer --------------------------------------------------------------------

  web_js_timer__deps: ['$NY', '$callUserCallback'],
  web_js_timer: function(period) {
    if (NY.timer) clearInterval(NY.timer);
    NY.timer = 0;
    if (period) NY.timer = setInterval(function() { callUserCallback(_web_sound_timer); }, period);
  },
});
