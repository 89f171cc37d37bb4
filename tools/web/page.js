// The page around the core: fetches the ROM images beside it, runs the
// machine's frames by the clock, draws the TV picture on the canvas at a
// whole scale, plays the sound, types the PC keyboard into the Spectrum and
// opens the files the user picks or drops. The model and the scale are kept
// in the browser's storage.
'use strict';

const roms = ['48.rom', '128-0.rom', '128-1.rom', 'plus2-0.rom', 'plus2-1.rom',
              'plus3-0.rom', 'plus3-1.rom', 'plus3-2.rom', 'plus3-3.rom'];
const models = [{name: '48K', roms: ['48.rom']},
                {name: '128K', roms: ['128-0.rom', '128-1.rom']},
                {name: '+2', roms: ['plus2-0.rom', 'plus2-1.rom']},
                {name: '+3', roms: ['plus3-0.rom', 'plus3-1.rom', 'plus3-2.rom', 'plus3-3.rom']},
                {name: '+2A', roms: ['plus3-0.rom', 'plus3-1.rom', 'plus3-2.rom', 'plus3-3.rom']}];
const tvWidth = 352, tvHeight = 296, frameSamples = 882;

// The core's key codes: letters and digits as their own characters.
const keyEnter = 256, keyCaps = 257, keySymbol = 258;
const code = (c) => c.charCodeAt(0);

// What a typed character is on the Spectrum's keyboard: a key, with CAPS
// SHIFT (capitals) or SYMBOL SHIFT (the symbols printed on the keys in red).
const symbolKeys = {
  '!': '1', '@': '2', '#': '3', '$': '4', '%': '5', '&': '6', '\'': '7', '(': '8', ')': '9',
  '_': '0', '<': 'r', '>': 't', ';': 'o', '"': 'p', '^': 'h', '-': 'j', '+': 'k', '=': 'l',
  ':': 'z', '£': 'x', '?': 'c', '/': 'v', '*': 'b', ',': 'n', '.': 'm',
};
// Keys that are CAPS SHIFT with a digit or SPACE: editing and cursor keys.
const capsKeys = {Backspace: '0', ArrowLeft: '5', ArrowDown: '6', ArrowUp: '7',
                  ArrowRight: '8', Escape: ' '};

function spectrumKeys(event) {
  const k = event.key;
  if (k === 'Enter') return [keyEnter];
  if (k === ' ') return [code(' ')];
  if (k in capsKeys) return [keyCaps, code(capsKeys[k])];
  if (k === 'Shift') return [keyCaps];
  if (k === 'Control') return [keySymbol];
  if (k.length !== 1) return null;
  if (k >= 'a' && k <= 'z') return [code(k)];
  if (k >= '0' && k <= '9') return [code(k)];
  if (k >= 'A' && k <= 'Z') return [keyCaps, code(k.toLowerCase())];
  if (k in symbolKeys) return [keySymbol, code(symbolKeys[k])];
  return null;
}

const settings = {
  get(name, fallback) {
    try { const v = localStorage.getItem('spindlewick.' + name); return v === null ? fallback : v; }
    catch (e) { return fallback; }
  },
  set(name, value) {
    try { localStorage.setItem('spindlewick.' + name, String(value)); } catch (e) { /* private mode */ }
  },
};

const page = {
  canvas: null, context: null, image: null, audio: null, audioTime: 0,
  frames: 0, started: false, lastTime: 0, owed: 0, held: new Map(), frameMs: 20,
  status(text) { document.getElementById('status').textContent = text; },
};
window.spindlewick = page;

function addFile(name, bytes) {
  const pointer = Module._malloc(bytes.length || 1);
  Module.HEAPU8.set(bytes, pointer);
  Module.ccall('web_add_file', null, ['string', 'number', 'number'], [name, pointer, bytes.length]);
  Module._free(pointer);
}

// The largest whole scale at which the picture fits the window, below the
// controls, or the stored one when it is smaller.
function fitScale() {
  const controls = document.getElementById('controls').offsetHeight + 16;
  const most = Math.max(1, Math.floor(Math.min(window.innerWidth / tvWidth,
                                               (window.innerHeight - controls) / tvHeight)));
  const wanted = parseInt(settings.get('scale', '0'), 10);
  const scale = wanted > 0 ? Math.min(wanted, most) : most;
  page.canvas.style.width = tvWidth * scale + 'px';
  page.canvas.style.height = tvHeight * scale + 'px';
  page.scale = scale;
}

function draw() {
  const pointer = Module._web_picture();
  page.image.data.set(Module.HEAPU8.subarray(pointer, pointer + tvWidth * tvHeight * 4));
  page.context.putImageData(page.image, 0, 0);
}

// Each frame's samples go out as a buffer played right after the one
// before; after a gap (a hidden tab) the queue starts again a little ahead.
function queueSound() {
  const audio = page.audio;
  if (audio === null || audio.state !== 'running') return;
  const pointer = Module._web_sound() >> 2;
  const buffer = audio.createBuffer(2, frameSamples, 44100);
  buffer.copyToChannel(Module.HEAPF32.subarray(pointer, pointer + frameSamples), 0);
  buffer.copyToChannel(Module.HEAPF32.subarray(pointer + frameSamples, pointer + 2 * frameSamples), 1);
  const source = audio.createBufferSource();
  source.buffer = buffer;
  source.connect(audio.destination);
  const now = audio.currentTime;
  if (page.audioTime < now + 0.01 || page.audioTime > now + 0.25) page.audioTime = now + 0.05;
  source.start(page.audioTime);
  page.audioTime += frameSamples / 44100;
}

// The frames the clock owes since the last animation frame, at the model's
// rate; after a long gap only a few, rather than a burst.
function tick(time) {
  if (page.lastTime === 0) page.lastTime = time;
  page.owed += (time - page.lastTime) / page.frameMs;
  page.lastTime = time;
  if (page.owed > 5) page.owed = 1;
  let ran = 0;
  while (page.owed >= 1) {
    Module._web_run_frame();
    queueSound();
    page.owed -= 1;
    page.frames++;
    ran++;
  }
  if (ran > 0) draw();
  requestAnimationFrame(tick);
}

function startAudio() {
  if (page.audio === null) {
    try { page.audio = new AudioContext(); } catch (e) { page.audio = null; return; }
  }
  if (page.audio.state === 'suspended') page.audio.resume();
}

function selectModel(index) {
  if (Module.ccall('web_start', 'number', ['number'], [index]) !== 0) {
    page.status('The ' + models[index].name + '\'s ROM images are not beside the page.');
    return false;
  }
  page.frameMs = 1000 / Module._web_frame_rate();
  settings.set('model', index);
  page.status('');
  return true;
}

function openFile(file) {
  file.arrayBuffer().then((data) => {
    const name = file.name;
    addFile(name, new Uint8Array(data));
    const result = Module.ccall('web_open', 'number', ['string'], [name]);
    page.status(result === 0 ? 'Opened ' + name : name + ' could not be opened: see the console.');
    // A disk or a snapshot may have changed the model.
    const model = Module._web_model();
    document.getElementById('model').value = model;
    page.frameMs = 1000 / Module._web_frame_rate();
  });
}

function keyEvent(event, down) {
  if (event.target.tagName === 'SELECT') return;
  startAudio();
  if (down && event.key === 'F11') return;
  const id = event.code || event.key;
  if (down) {
    if (page.held.has(id)) { event.preventDefault(); return; }
    const keys = spectrumKeys(event);
    if (keys === null) return;
    page.held.set(id, keys);
    for (const k of keys) Module._web_key(k, 1);
  } else {
    const keys = page.held.get(id);
    if (keys === undefined) return;
    page.held.delete(id);
    for (const k of keys.slice().reverse()) Module._web_key(k, 0);
  }
  event.preventDefault();
}

async function start() {
  page.canvas = document.getElementById('screen');
  page.context = page.canvas.getContext('2d');
  page.image = page.context.createImageData(tvWidth, tvHeight);
  page.audio = null;
  const fetched = await Promise.all(roms.map((name) =>
    fetch(name).then((r) => (r.ok ? r.arrayBuffer() : null)).catch(() => null)));
  fetched.forEach((data, i) => { if (data !== null) addFile(roms[i], new Uint8Array(data)); });
  const have = (m) => m.roms.every((r) => fetched[roms.indexOf(r)] !== null);
  const select = document.getElementById('model');
  models.forEach((m, i) => {
    const option = document.createElement('option');
    option.value = i;
    option.textContent = m.name;
    option.disabled = !have(m);
    select.appendChild(option);
  });
  let model = parseInt(settings.get('model', '0'), 10);
  if (!(model >= 0 && model < models.length) || !have(models[model])) model = 0;
  select.value = model;
  if (!selectModel(model)) return;
  select.addEventListener('change', () => { selectModel(parseInt(select.value, 10)); select.blur(); });

  document.getElementById('file').addEventListener('change', (e) => {
    if (e.target.files.length > 0) openFile(e.target.files[0]);
    e.target.value = '';
  });
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    if (e.dataTransfer.files.length > 0) openFile(e.dataTransfer.files[0]);
  });
  document.getElementById('fullscreen').addEventListener('click', () => {
    page.canvas.requestFullscreen().catch(() => page.status('Full screen was refused.'));
  });
  document.getElementById('scale').addEventListener('change', (e) => {
    settings.set('scale', e.target.value);
    fitScale();
  });
  document.getElementById('scale').value = settings.get('scale', '0');
  window.addEventListener('keydown', (e) => keyEvent(e, true));
  window.addEventListener('keyup', (e) => keyEvent(e, false));
  window.addEventListener('click', startAudio);
  window.addEventListener('resize', fitScale);
  // Keys held when the page loses the focus are let go.
  window.addEventListener('blur', () => {
    for (const keys of page.held.values()) for (const k of keys) Module._web_key(k, 0);
    page.held.clear();
  });
  fitScale();
  draw();
  page.started = true;
  requestAnimationFrame(tick);
}

var Module = {onRuntimeInitialized: start};
