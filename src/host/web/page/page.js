// page.js - the page around the machine: the picture at 4:3 with sharp
// scaling, the controls, keys, the URL's moment and options, full screen,
// the viewer's own folder, and the test hooks (window.moonvale).
//
// The URL: #t=MOMENT (seconds of show time or sceneN+S) seeks there once
// the show starts; autoplay answers the key prompt at once (as the headless
// program does); mute starts muted; rate=HZ plays the sound at that rate,
// resampled in the page (as where a browser refuses the chip's own rate);
// hash=N has every run hash its first N chip samples (moonvale.sampleHash(),
// for tests: those samples are made even where the machine runs flat out).

"use strict";

const SCENE_TAIL_SECONDS = 30;  // the seek bar runs this far past the last scene's start
const IDLE_MS = 2500;           // the controls fade after this long without the mouse
const SEEK_STEP_SECONDS = 10;   // the arrow keys
const DATA_ROOT = "/data";

function $(id) { return document.getElementById(id); }

function parseHash() {
  const options = {t: "", autoplay: false, mute: false, rate: 0, hash: 0};
  for (const part of location.hash.replace(/^#/, "").split("&")) {
    if (part === "") continue;
    const eq = part.indexOf("=");
    let key, value;
    try {
      key = decodeURIComponent(eq < 0 ? part : part.slice(0, eq));
      value = eq < 0 ? "" : decodeURIComponent(part.slice(eq + 1));
    } catch (e) {
      continue;  // not percent-encoded text: not an option
    }
    if (key === "t") options.t = value;
    else if (key === "autoplay") options.autoplay = true;
    else if (key === "mute") options.mute = true;
    else if (key === "rate" && Number(value) >= 8000 && Number(value) <= 192000) options.rate = Number(value);
    else if (key === "hash" && /^[0-9]{1,12}$/.test(value)) options.hash = Number(value);
  }
  return options;
}

function clock(seconds) {
  if (!(seconds >= 0)) return "0:00";
  const s = Math.floor(seconds);
  return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
}

// Where the picture goes and how it is enlarged, as the window does it:
// the largest 4:3 rectangle that fits, centred; a whole-number pre-scale
// per axis (the smallest that covers the rectangle) with nearest sampling,
// then linear filtering down to the rectangle (none when the pre-scale
// fits exactly). Device pixels.
function layout(pictureW, pictureH, outW, outH) {
  let w = outW, h = Math.round(outW * 3 / 4);
  if (h > outH) {
    h = outH;
    w = Math.round(outH * 4 / 3);
  }
  return {x: Math.floor((outW - w) / 2), y: Math.floor((outH - h) / 2), w, h,
          px: Math.max(1, Math.ceil(w / pictureW)), py: Math.max(1, Math.ceil(h / pictureH))};
}

class Page {
  constructor() {
    this.options = parseHash();
    this.player = new MoonvalePlayer(this);
    this.player.sound.rate = this.options.rate;
    this.canvas = $("screen");
    this.ctx = this.canvas.getContext("2d");
    this.source = document.createElement("canvas");
    this.dirty = true;
    this.machineState = "starting";
    this.tickDivisor = SHOW_TIMELINE.divisor;
    this.sceneTimes = new Map();  // scene -> seconds, as they happen
    this.seekPending = this.options.t;
    this.volume = Number(localStorage.getItem("moonvale.volume") || 100);
    this.muted = this.options.mute || localStorage.getItem("moonvale.muted") === "1";
    this.autoPaused = false;
    this.dataDir = "";
    this.folders = 0;
    this.endedStatus = null;
    this.idleTimer = 0;
    this.errors = [];
    this.promptAt = 0;
  }

  // ---- the machine's news (Player's view) ----
  console(text) {
    $("log").textContent = text;
    if (this.machineState === "starting" && text.includes("press any key to start demo")) this.promptAt = performance.now();
  }
  divisor(d) {
    // The show's tick rate; the BIOS's own divisors (0, 65535) are not it.
    if (d > 0 && d < 60000) {
      this.tickDivisor = d;
      this.drawMarks();
    }
  }
  sceneStart(scene, seconds) {
    this.sceneTimes.set(scene, Math.max(0, seconds));
    this.drawMarks();
  }
  state(s) {
    this.machineState = s;
    $("bar").classList.toggle("seeking", s === "seeking");
    if (s === "prompt") {
      this.hint(this.seekPending ? "Press a key or click to start at " + this.seekPending : "Press a key or click to start");
      if (!this.promptAt) this.promptAt = performance.now();
    } else if (s === "playing") {
      this.hint(this.player.sound.playing() || this.muted ? "" : "Click for sound");
    } else if (s === "seeking") {
      this.hint("Seeking\u2026");
    }
    this.showControls();
  }
  ended(status) {
    this.endedStatus = status;
    this.hint("");
    $("ended-text").textContent = "The show has ended (exit status " + status + ").";
    $("ended-log").textContent = status === 0 ? "" : this.player.consoleText;
    $("builtin").hidden = this.dataDir === "";
    $("ended").hidden = false;
    $("again").focus();
    this.showControls();
  }

  hint(text) {
    $("hint").textContent = text;
    $("hint").hidden = text === "";
  }

  // ---- picture ----
  frameLoop() {
    this.player.present();
    if (this.player.fresh || this.dirty) this.draw();
    this.updateBar();
    requestAnimationFrame(() => this.frameLoop());
  }

  // The whole-number pre-scale is drawn here, nearest; the linear pass down
  // to the rectangle is the compositor's (the canvas at its pre-scaled size,
  // shown at the rectangle's with smoothing), which a GPU does for free.
  draw() {
    this.dirty = false;
    this.player.fresh = false;
    const image = this.player.image;
    const dpr = window.devicePixelRatio || 1;
    const outW = Math.round(window.innerWidth * dpr), outH = Math.round(window.innerHeight * dpr);
    if (!image) return;
    const l = layout(image.width, image.height, outW, outH);
    const exact = image.width * l.px === l.w && image.height * l.py === l.h;
    const w = image.width * l.px, h = image.height * l.py;
    if (this.canvas.width !== w || this.canvas.height !== h) {
      this.canvas.width = w;
      this.canvas.height = h;
    }
    Object.assign(this.canvas.style, {left: l.x / dpr + "px", top: l.y / dpr + "px",
                                      width: l.w / dpr + "px", height: l.h / dpr + "px",
                                      imageRendering: exact ? "pixelated" : "auto"});
    if (this.source.width !== image.width || this.source.height !== image.height) {
      this.source.width = image.width;
      this.source.height = image.height;
    }
    this.source.getContext("2d").putImageData(image, 0, 0);
    this.ctx.imageSmoothingEnabled = false;
    this.ctx.drawImage(this.source, 0, 0, w, h);
  }

  // ---- seek bar ----
  // Each scene's start: the built-in show's (at the show's tick rate) until
  // this run has set the scene up.
  sceneStarts() {
    const marks = SHOW_TIMELINE.scenes.map(s => ({scene: s.scene, seconds: s.tick * this.tickDivisor / MOONVALE_PIT_HZ}));
    for (const m of marks) {
      if (this.sceneTimes.has(m.scene)) m.seconds = this.sceneTimes.get(m.scene);
    }
    return marks;
  }
  length() {
    const marks = this.sceneStarts();
    return marks[marks.length - 1].seconds + SCENE_TAIL_SECONDS;
  }
  drawMarks() {
    const holder = $("bar-marks");
    holder.textContent = "";
    const length = this.length();
    for (const m of this.sceneStarts()) {
      const mark = document.createElement("div");
      mark.className = "mark";
      mark.style.left = (100 * m.seconds / length) + "%";
      mark.title = "scene" + m.scene + " at " + clock(m.seconds);
      const label = document.createElement("span");
      label.textContent = m.scene;
      mark.appendChild(label);
      mark.addEventListener("click", (e) => {
        e.stopPropagation();
        this.seek("scene" + m.scene + "+0");
      });
      holder.appendChild(mark);
    }
    $("length").textContent = clock(length);
    $("bar").setAttribute("aria-valuemax", Math.round(length));
  }
  updateBar() {
    const info = this.player.info;
    const seconds = Math.max(0, info.seconds);
    const length = this.length();
    const at = Math.min(1, seconds / length) * 100;
    $("bar-fill").style.width = at + "%";
    $("bar-head").style.left = at + "%";
    $("bar").setAttribute("aria-valuenow", Math.round(seconds));
    $("time").textContent = clock(seconds);
  }
  barSeconds(e) {
    const r = $("bar").getBoundingClientRect();
    return Math.max(0, Math.min(1, (e.clientX - r.left) / r.width)) * this.length();
  }

  // ---- actions ----
  // Goes to a moment; false when the machine takes it for none.
  seek(moment) {
    if (this.endedStatus !== null) return false;
    if (this.machineState === "prompt" || this.machineState === "starting") this.startSound();
    if (!this.player.seek(moment)) return false;
    this.seekPending = "";
    history.replaceState(null, "", "#t=" + encodeURIComponent(moment));
    return true;
  }
  seekBy(seconds) {
    this.seek(Math.max(0, this.player.info.seconds + seconds).toFixed(2));
  }
  startSound() {
    const wasPlaying = this.player.sound.playing();
    this.player.sound.start().then(() => {
      this.player.sound.setVolume(this.volume / 100, this.muted);
      if (!wasPlaying && this.machineState === "playing") this.hint("");
    });
  }
  // A key or a click at the prompt starts the show (and the sound).
  startShow(code) {
    this.startSound();
    const moment = this.seekPending;
    this.seekPending = "";
    // A moment the machine does not take (not seconds or sceneN+S) is dropped.
    if (!moment || !this.seek(moment)) this.player.key(code);
    this.hint("");
  }
  togglePause() {
    if (this.machineState !== "playing" && !this.player.paused) return;
    this.player.setPaused(!this.player.paused);
    this.autoPaused = false;
    $("play").innerHTML = this.player.paused ? "&#9654;" : "&#10074;&#10074;";
    $("play").title = this.player.paused ? "Play (space)" : "Pause (space)";
    this.hint(this.player.paused ? "Paused" : "");
  }
  setVolume(volume, muted) {
    this.volume = volume;
    this.muted = muted;
    localStorage.setItem("moonvale.volume", String(volume));
    localStorage.setItem("moonvale.muted", muted ? "1" : "0");
    this.player.sound.setVolume(volume / 100, muted);
    $("mute-waves").style.visibility = muted || volume === 0 ? "hidden" : "visible";
    $("mute").setAttribute("aria-pressed", muted ? "true" : "false");
    $("volume").value = String(volume);
  }
  toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else $("stage").requestFullscreen().catch(() => {});
  }
  screenshot() {
    const image = this.player.image;
    if (!image) return;
    const c = document.createElement("canvas");
    c.width = image.width;
    c.height = image.height;
    c.getContext("2d").putImageData(image, 0, 0);
    const info = this.player.info;
    const name = "moonvale-" + (info.scene >= 0 ? "scene" + info.scene + "-" : "") +
                 (info.seconds >= 0 ? info.seconds.toFixed(1) + "s" : "prompt") + ".png";
    c.toBlob((blob) => {
      const a = document.createElement("a");
      a.href = URL.createObjectURL(blob);
      a.download = name;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }, "image/png");
  }
  playAgain(dataDir) {
    $("ended").hidden = true;
    this.endedStatus = null;
    this.dataDir = dataDir;
    this.sceneTimes.clear();
    this.tickDivisor = SHOW_TIMELINE.divisor;
    this.player.info = {frame: 0, seconds: -1, scene: -1};
    this.player.consoleText = "";
    if (this.player.paused) this.togglePause();
    this.player.newRun(dataDir, false, "");
    this.drawMarks();
    $("stage").focus();
  }

  // ---- the viewer's folder ----
  // Writes the files into a fresh folder of the machine's file system and
  // plays it. Each file's path is relative to the chosen folder; a part
  // that is empty, "." or ".." or holds a separator is not taken, so that
  // nothing lands outside the folder. Returns the folder.
  async loadFiles(files) {
    const FS = this.player.module.FS;
    const root = DATA_ROOT + "/" + (++this.folders);
    FS.mkdirTree(root);
    let taken = 0;
    for (const f of files) {
      const parts = f.path.split("/");
      if (parts.some(p => p === "" || p === "." || p === ".." || p.includes("\\") || p.includes("\0"))) continue;
      const dir = parts.slice(0, -1);
      if (dir.length > 0) FS.mkdirTree(root + "/" + dir.join("/"));
      FS.writeFile(root + "/" + parts.join("/"), new Uint8Array(await f.bytes()));
      taken++;
    }
    this.playAgain(root);
    return {folder: root, files: taken};
  }
  // The <input webkitdirectory> list: paths start with the folder's name.
  fromInput(list) {
    return Array.from(list, f => ({path: f.webkitRelativePath.split("/").slice(1).join("/") || f.name,
                                   bytes: () => f.arrayBuffer()}));
  }
  // A drop: one folder gives its contents, loose files go to the top.
  async fromDrop(items) {
    const entries = Array.from(items, i => i.webkitGetAsEntry && i.webkitGetAsEntry()).filter(Boolean);
    const out = [];
    const walk = async (entry, prefix) => {
      if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        out.push({path: prefix + entry.name, bytes: () => file.arrayBuffer()});
      } else if (entry.isDirectory) {
        const reader = entry.createReader();
        for (;;) {
          const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
          if (batch.length === 0) break;
          for (const child of batch) await walk(child, prefix + entry.name + "/");
        }
      }
    };
    if (entries.length === 1 && entries[0].isDirectory) {
      const reader = entries[0].createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await walk(child, "");
      }
    } else {
      for (const e of entries) await walk(e, "");
    }
    return out;
  }

  // ---- input ----
  showControls() {
    $("controls").classList.remove("hidden");
    $("stage").classList.remove("idle");
    clearTimeout(this.idleTimer);
    this.idleTimer = setTimeout(() => {
      if (this.player.paused || this.machineState !== "playing" || $("controls").matches(":hover")) return;
      $("controls").classList.add("hidden");
      $("stage").classList.add("idle");
    }, IDLE_MS);
  }

  // The code a key types on the machine's keyboard (0: none).
  keyCode(e) {
    const named = {Escape: 27, Enter: 13, Backspace: 8, Tab: 9};
    if (named[e.key] !== undefined) return named[e.key];
    if (e.key.length === 1 && e.key.charCodeAt(0) < 128) return e.key.charCodeAt(0);
    return 0;
  }

  onKey(e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    // Enter works a focused button and the arrows the volume slider; space
    // always pauses, as in a video player.
    if (e.target instanceof HTMLButtonElement && e.key === "Enter") return;
    if (e.target instanceof HTMLInputElement && e.key.startsWith("Arrow")) return;
    if (!$("ended").hidden) return;
    // A key is a gesture: the sound may start now if it could not before.
    if (this.machineState === "playing" && !this.player.sound.playing()) this.startSound();
    const playing = this.machineState === "playing" || this.machineState === "seeking";
    if (e.key === "f") {
      this.toggleFullscreen();
    } else if (e.key === "m" && playing) {
      this.setVolume(this.volume, !this.muted);
    } else if (e.key === " " && playing) {
      this.togglePause();
    } else if (e.key === "ArrowLeft" && playing) {
      this.seekBy(-SEEK_STEP_SECONDS);
    } else if (e.key === "ArrowRight" && playing) {
      this.seekBy(SEEK_STEP_SECONDS);
    } else {
      const code = this.keyCode(e);
      if (code === 0) return;
      if (this.machineState === "prompt") this.startShow(code);
      else this.player.key(code);
    }
    e.preventDefault();
  }

  wire() {
    document.addEventListener("keydown", (e) => this.onKey(e));
    $("stage").addEventListener("mousemove", () => this.showControls());
    this.canvas.addEventListener("click", () => {
      if (this.machineState === "prompt") this.startShow(13);
      else if (!this.player.sound.playing()) this.startSound();
    });
    $("play").addEventListener("click", () => this.togglePause());
    $("mute").addEventListener("click", () => this.setVolume(this.volume, !this.muted));
    $("volume").addEventListener("input", () => this.setVolume(Number($("volume").value), false));
    $("shot").addEventListener("click", () => this.screenshot());
    $("full").addEventListener("click", () => this.toggleFullscreen());
    $("folder").addEventListener("click", () => $("folder-input").click());
    $("folder-input").addEventListener("change", () => {
      const list = $("folder-input").files;
      if (list && list.length > 0) this.loadFiles(this.fromInput(list));
      $("folder-input").value = "";
    });
    $("again").addEventListener("click", () => this.playAgain(this.dataDir));
    $("builtin").addEventListener("click", () => this.playAgain(""));
    const bar = $("bar");
    bar.addEventListener("click", (e) => this.seek(this.barSeconds(e).toFixed(2)));
    const stage = $("stage");
    stage.addEventListener("dragover", (e) => {
      e.preventDefault();
      $("drop").hidden = false;
    });
    stage.addEventListener("dragleave", () => { $("drop").hidden = true; });
    stage.addEventListener("drop", async (e) => {
      e.preventDefault();
      $("drop").hidden = true;
      const files = await this.fromDrop(e.dataTransfer.items);
      if (files.length > 0) this.loadFiles(files);
    });
    window.addEventListener("resize", () => { this.dirty = true; });
    document.addEventListener("fullscreenchange", () => { this.dirty = true; });
    document.addEventListener("visibilitychange", () => {
      if (document.hidden && this.machineState === "playing" && !this.player.paused) {
        this.togglePause();
        this.autoPaused = true;
      } else if (!document.hidden && this.autoPaused) {
        this.togglePause();
      }
    });
    window.addEventListener("error", (e) => this.errors.push(String(e.message)));
  }

  start() {
    this.wire();
    this.setVolume(this.volume, this.muted);
    this.drawMarks();
    const args = [];
    if (this.options.hash > 0) args.push("--hash-samples", String(this.options.hash));
    if (this.options.autoplay) {
      args.push("--answer-prompt");
      if (this.options.t) {
        args.push("--seek", this.options.t);
        this.seekPending = "";
      }
      this.startSound();  // allowed without a gesture where the browser lets pages autoplay
    }
    createMoonvale({
      page: this.player,
      arguments: args,
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onAbort: (what) => {
        $("ended-text").textContent = "The machine stopped: " + what;
        $("ended-log").textContent = this.player.consoleText;
        $("ended").hidden = false;
      },
    }).then((module) => {
      this.player.module = module;
    });
    requestAnimationFrame(() => this.frameLoop());
    $("stage").focus();
  }
}

function startMoonvale() {
  const page = new Page();
  // For tests and automation: the page as a program sees it.
  window.moonvale = {
    page,
    ready: () => page.player.module !== null,
    state: () => page.machineState,
    consoleText: () => page.player.consoleText,
    info: () => page.player.info,
    paused: () => page.player.paused,
    ended: () => page.endedStatus,
    promptMs: () => page.promptAt,
    seek: (moment) => page.seek(moment),
    key: (code) => page.player.key(code),
    capture: (moment) => page.player.capture(moment),
    sampleHash: () => page.player.sampleHash(),
    audio: () => page.player.audioStats(),
    loadFiles: (files) => page.loadFiles(files),
    layout,
  };
  page.start();
}
