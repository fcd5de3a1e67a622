// player.js - the page's side of the machine (Module.page of web_main.cpp):
// the sound device and its clock, the pictures waiting for their moment,
// the console text, and the machine's calls in and out.
//
// The clock. The machine hands over the chip's samples up to each refresh
// and then waits while more than 0.2 s of them are queued (queuedSamples()).
// Queued means handed over and not yet taken by the sound device: with the
// AudioWorklet running, what it reports having taken (plus the time since
// its report); without one (no gesture yet, no worklet), a device that
// takes samples at the chip's rate on the wall clock. Either way the
// machine keeps the device's time. Each refresh's picture waits until the
// device plays the samples of its moment, so that picture and sound meet.

"use strict";

const PIT_HZ = 1193182;
const CHIP_RATE = PIT_HZ / 24;  // 49,715.92 Hz: one chip sample every 24 PIT cycles

class ChipAudio {
  constructor() {
    this.rate = 0;  // the context's rate to ask for; 0: the chip's
    this.context = null;
    this.node = null;
    this.gain = null;
    this.running = false;
    this.error = "";
    this.report = {epoch: 0, consumed: 0, underruns: 0, dropped: 0, at: 0};
    this.volume = 1;
    this.muted = false;
  }

  // Called in a gesture (a key or a click): browsers start sound only then.
  async start() {
    if (this.context) {
      if (this.context.state !== "running") await this.context.resume().catch(() => {});
      return;
    }
    try {
      // The chip's own rate where the browser takes it; else the device's,
      // and the worklet resamples.
      try {
        this.context = new AudioContext({sampleRate: this.rate || CHIP_RATE, latencyHint: "interactive"});
      } catch (e) {
        this.context = new AudioContext({latencyHint: "interactive"});
      }
      if (!this.context.audioWorklet) throw new Error("this page needs a secure context (https or localhost) for sound");
      await this.context.audioWorklet.addModule("chip-worklet.js");
      this.node = new AudioWorkletNode(this.context, "moonvale-chip", {
        numberOfInputs: 0, outputChannelCount: [1], processorOptions: {chipRate: CHIP_RATE}});
      this.gain = new GainNode(this.context);
      this.node.connect(this.gain).connect(this.context.destination);
      this.applyVolume();
      this.node.port.onmessage = (e) => {
        this.report = Object.assign(e.data, {at: performance.now()});
      };
      this.context.onstatechange = () => this.onstatechange && this.onstatechange();
      if (this.context.state !== "running") await this.context.resume().catch(() => {});
    } catch (e) {
      this.error = String(e && e.message || e);
      console.warn("moonvale: no sound: " + this.error);
      this.node = null;
    }
  }

  playing() { return this.node !== null && this.context.state === "running"; }
  setVolume(volume, muted) {
    this.volume = volume;
    this.muted = muted;
    this.applyVolume();
  }
  applyVolume() {
    if (this.gain) this.gain.gain.value = this.muted ? 0 : this.volume * this.volume;
  }
  post(message, transfer) { if (this.node) this.node.port.postMessage(message, transfer || []); }
  // Seconds between a sample leaving the worklet and the ear.
  latency() {
    if (!this.context) return 0;
    return (this.context.outputLatency || 0) + (this.context.baseLatency || 0);
  }
}

class Player {
  constructor(view) {
    this.view = view;  // the page's callbacks: state, ended, console, picture, divisor
    this.sound = new ChipAudio();
    this.sound.onstatechange = () => this.resync();
    this.epoch = 0;
    this.produced = 0;        // chip samples handed over since the last resync
    this.wallTaken = 0;       // the wall-clock device's samples taken
    this.wallAt = performance.now();
    this.usingDevice = false;  // the epoch's samples go to the worklet
    this.paused = false;
    this.frames = [];         // {stamp, image, info}, oldest first
    this.pool = [];           // ImageData ready for reuse
    this.image = null;        // the picture on show
    this.fresh = false;       // ... not drawn yet
    this.info = {frame: 0, seconds: -1, scene: -1};
    this.consoleText = "";
    this.playState = "starting";
    this.captures = new Map();
    this.nextCapture = 1;
    this.module = null;
    this.consumedTotal = 0;   // samples the worklet took, over every epoch
  }

  // ---- the machine's calls (web_main.cpp's page_bridge) ----
  queuedSamples() {
    if (this.usingDevice !== this.sound.playing()) this.resync();
    return this.produced - this.taken();
  }

  resync() {
    this.consumedTotal += this.usingDevice ? this.sound.report.consumed : 0;
    this.epoch++;
    this.produced = 0;
    this.wallTaken = 0;
    this.wallAt = performance.now();
    this.usingDevice = this.sound.playing();
    this.sound.report = {epoch: this.epoch, consumed: 0, underruns: this.sound.report.underruns,
                         dropped: this.sound.report.dropped, at: performance.now()};
    this.sound.post({resync: this.epoch});
    this.sound.post({paused: this.paused});
    // The pictures of the old epoch: only the newest stays, shown now.
    for (const f of this.frames) {
      if (f.image) this.show(f);
    }
    if (this.frames.length > 0) this.info = this.frames[this.frames.length - 1].info;
    this.frames = [];
  }

  console(bytes) {
    let text = "";
    for (const b of bytes) text += b === 13 ? "" : String.fromCharCode(b);
    this.consoleText += text;
    this.view.console(this.consoleText);
  }

  audio(samples) {
    this.produced += samples.length;
    if (this.usingDevice) this.sound.post({epoch: this.epoch, samples}, [samples.buffer]);
  }

  frame(rgba, width, height, info) {
    let image = null;
    if (rgba) {
      image = this.takeImage(width, height);
      image.data.set(rgba);
    }
    this.frames.push({stamp: this.produced, image, info});
    if (this.playState === "starting" || this.frames.length > 64) this.present(Infinity);
  }

  captured(id, rgb, width, height, info) {
    const done = this.captures.get(id);
    if (!done) return;
    this.captures.delete(id);
    done({width, height, rgb, info});
  }

  state(s) {
    this.playState = s;
    // A seek silences the sound at once (and the device's wait for the
    // machine is no underrun).
    if (s === "seeking") this.resync();
    this.view.state(s);
  }

  timerDivisor(divisor) { this.view.divisor(divisor); }
  sceneStart(scene, seconds) { this.view.sceneStart(scene, seconds); }
  ended(status) {
    this.present(Infinity);
    this.resync();
    this.view.ended(status);
  }

  // ---- the page's side ----
  // Samples the device has played by now (the wall clock's device, or the
  // worklet's report and the time since).
  taken() {
    const now = performance.now();
    if (!this.usingDevice) {
      if (!this.paused) this.wallTaken += (now - this.wallAt) / 1000 * CHIP_RATE;
      this.wallAt = now;
      this.wallTaken = Math.min(this.wallTaken, this.produced);
      return this.wallTaken;
    }
    const r = this.sound.report;
    if (r.epoch !== this.epoch) return 0;
    const since = this.paused ? 0 : Math.min(now - r.at, 40) / 1000 * CHIP_RATE;
    return Math.min(r.consumed + since, this.produced);
  }

  // Shows the newest picture whose moment the listener has reached (all of
  // them with `upTo` Infinity).
  present(upTo) {
    // The first picture after a resync shows at once, paused or not.
    const heard = upTo === Infinity ? Infinity :
        Math.max(0, this.taken() - (this.usingDevice ? this.sound.latency() * CHIP_RATE : 0));
    while (this.frames.length > 0 && this.frames[0].stamp <= heard) {
      const f = this.frames.shift();
      this.info = f.info;
      if (f.image) this.show(f);
    }
  }

  show(f) {
    if (this.image && this.image !== f.image) this.pool.push(this.image);
    this.image = f.image;
    this.fresh = true;  // the page draws it at its next frame
    f.image = null;
  }

  takeImage(width, height) {
    for (let i = 0; i < this.pool.length; i++) {
      const im = this.pool[i];
      if (im.width === width && im.height === height) {
        this.pool.splice(i, 1);
        return im;
      }
    }
    if (this.pool.length > 8) this.pool.shift();
    return new ImageData(width, height);
  }

  setPaused(paused) {
    this.taken();  // the wall-clock device counts up to now first
    this.paused = paused;
    this.sound.post({paused});
  }

  // ---- calls into the machine ----
  // The exported functions are called directly: ccall would take a call
  // made while the program sleeps for one that suspends.
  call(name, strings, ...numbers) {
    const m = this.module;
    const pointers = strings.map((text) => {
      const n = m.lengthBytesUTF8(text) + 1;
      const p = m._malloc(n);
      m.stringToUTF8(text, p, n);
      return p;
    });
    try {
      return m["_" + name](...numbers, ...pointers);
    } finally {
      pointers.forEach((p) => m._free(p));
    }
  }
  key(code) { this.module && this.module._web_key(code); }
  seek(moment) { return this.module ? this.call("web_seek", [moment]) === 1 : false; }
  newRun(dataDir, answerPrompt, seek) {
    return this.call("web_new_run", [dataDir || "", seek || ""], answerPrompt ? 1 : 0) === 1;
  }
  // The emulated picture at a moment, as the machine scans it out.
  capture(moment) {
    const id = this.nextCapture++;
    return new Promise((resolve, reject) => {
      this.captures.set(id, resolve);
      if (this.call("web_capture", [moment], id) !== 1) {
        this.captures.delete(id);
        reject(new Error("no moment " + moment));
      }
    });
  }
  sampleHash() { return this.module.UTF8ToString(this.module._web_sample_hash()); }
  audioStats() {
    const r = this.sound.report;
    return {playing: this.sound.playing(), rate: this.sound.context ? this.sound.context.sampleRate : 0,
            consumed: this.consumedTotal + (this.usingDevice ? r.consumed : 0), underruns: r.underruns,
            dropped: r.dropped, error: this.sound.error};
  }
}

window.MoonvalePlayer = Player;
window.MOONVALE_PIT_HZ = PIT_HZ;
