// browser.js - headless Chromium driven over --remote-debugging-pipe, and a
// static file server on 127.0.0.1, with nothing but Node's own modules.
//
//   const {serve, Browser} = require("./browser");
//   const server = await serve(folder);               // server.url
//   const browser = await Browser.launch();
//   const page = await browser.open(server.url + "index.html#autoplay");
//   await page.evaluate("1 + 1");                      // 2
//   page.errors                                        // console errors, page errors
//   await browser.close(); server.close();
"use strict";

const child_process = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");

const TYPES = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css",
  ".wasm": "application/wasm", ".png": "image/png", ".json": "application/json",
};

// Serves the files under `root` (nothing outside it) on 127.0.0.1 at a free port.
function serve(root, extra) {
  root = path.resolve(root);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    let base = root, rel = decodeURIComponent(url.pathname);
    if (extra) {
      for (const [prefix, folder] of Object.entries(extra)) {
        if (rel.startsWith(prefix)) {
          base = path.resolve(folder);
          rel = rel.slice(prefix.length - 1);
        }
      }
    }
    const file = path.resolve(base, "." + (rel.endsWith("/") ? rel + "index.html" : rel));
    if (!file.startsWith(base + path.sep) && file !== base) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, {"Content-Type": TYPES[path.extname(file)] || "application/octet-stream",
                          "Cache-Control": "no-store"});
      res.end(data);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close()});
    });
  });
}

class Page {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.errors = [];
    this.console = [];
    this.pids = [];
  }
  send(method, params) { return this.browser.send(method, params, this.sessionId); }
  onEvent(method, params) {
    if (method === "Runtime.consoleAPICalled") {
      const text = params.args.map(a => a.value !== undefined ? String(a.value) : a.description || "").join(" ");
      this.console.push({type: params.type, text});
      if (params.type === "error" || params.type === "assert") this.errors.push("console error: " + text);
    } else if (method === "Runtime.exceptionThrown") {
      const d = params.exceptionDetails;
      this.errors.push("page error: " + ((d.exception && d.exception.description) || d.text));
    } else if (method === "Log.entryAdded" && params.entry.level === "error") {
      this.errors.push("log error: " + params.entry.text + (params.entry.url ? " (" + params.entry.url + ")" : ""));
    }
  }
  // The value of a JavaScript expression in the page (promises awaited).
  async evaluate(expression) {
    const r = await this.send("Runtime.evaluate", {expression, awaitPromise: true, returnByValue: true});
    if (r.exceptionDetails) {
      const d = r.exceptionDetails;
      throw new Error("evaluate(" + expression.slice(0, 80) + "): " + ((d.exception && d.exception.description) || d.text));
    }
    return r.result.value;
  }
  // Polls `expression` until it is truthy; its value, or an error after `ms`.
  async waitFor(expression, ms, what) {
    const until = Date.now() + ms;
    for (;;) {
      const v = await this.evaluate(expression);
      if (v) return v;
      if (Date.now() > until) throw new Error("timed out after " + ms + " ms waiting for " + (what || expression));
      await new Promise(r => setTimeout(r, 50));
    }
  }
  async key(key, code, keyCode, text) {
    const base = {key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode};
    await this.send("Input.dispatchKeyEvent", Object.assign({type: text ? "keyDown" : "rawKeyDown", text}, base));
    await this.send("Input.dispatchKeyEvent", Object.assign({type: "keyUp"}, base));
  }
  async click(x, y) {
    for (const type of ["mousePressed", "mouseReleased"]) {
      await this.send("Input.dispatchMouseEvent", {type, x, y, button: "left", clickCount: 1});
    }
  }
  async mouseMove(x, y) { await this.send("Input.dispatchMouseEvent", {type: "mouseMoved", x, y}); }
  async close() {
    await this.browser.send("Target.closeTarget", {targetId: this.targetId});
  }
  async screenshot(file) {
    const r = await this.send("Page.captureScreenshot", {format: "png"});
    fs.writeFileSync(file, Buffer.from(r.data, "base64"));
  }
}

class Browser {
  static async launch(options = {}) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "moonvale-chromium-"));
    const args = [
      "--headless=new", "--remote-debugging-pipe", "--user-data-dir=" + dir, "--no-first-run",
      "--no-default-browser-check", "--autoplay-policy=no-user-gesture-required", "--mute-audio",
      "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
      "--window-size=" + (options.size || "1280,960"), "about:blank",
    ];
    // Chromium's sandbox refuses to run as root.
    if (process.geteuid && process.geteuid() === 0) args.unshift("--no-sandbox");
    const proc = child_process.spawn(options.chromium || process.env.CHROMIUM || "chromium", args,
                                     {stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"]});
    const b = new Browser(proc, dir);
    proc.stderr.on("data", (d) => { b.stderr += d; });
    await b.send("Target.setDiscoverTargets", {discover: true});
    return b;
  }

  constructor(proc, dir) {
    this.proc = proc;
    this.dir = dir;
    this.stderr = "";
    this.nextId = 1;
    this.pending = new Map();
    this.pages = new Map();
    this.exited = false;
    let buffer = "";
    proc.stdio[4].on("data", (chunk) => {
      buffer += chunk.toString("utf8");
      let end;
      while ((end = buffer.indexOf("\0")) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        this.receive(message);
      }
    });
    proc.on("exit", () => {
      this.exited = true;
      for (const {reject} of this.pending.values()) reject(new Error("chromium exited: " + this.stderr.slice(-2000)));
      this.pending.clear();
    });
  }

  receive(m) {
    if (m.id !== undefined) {
      const p = this.pending.get(m.id);
      if (!p) return;
      this.pending.delete(m.id);
      if (m.error) p.reject(new Error(p.method + ": " + m.error.message));
      else p.resolve(m.result);
    } else if (m.sessionId && this.pages.has(m.sessionId)) {
      this.pages.get(m.sessionId).onEvent(m.method, m.params);
    }
  }

  send(method, params = {}, sessionId) {
    if (this.exited) return Promise.reject(new Error("chromium has exited"));
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, {resolve, reject, method});
      this.proc.stdio[3].write(JSON.stringify(message) + "\0");
    });
  }

  async open(url) {
    const {targetId} = await this.send("Target.createTarget", {url: "about:blank"});
    const {sessionId} = await this.send("Target.attachToTarget", {targetId, flatten: true});
    const page = new Page(this, sessionId);
    page.targetId = targetId;
    this.pages.set(sessionId, page);
    await page.send("Runtime.enable");
    await page.send("Log.enable");
    await page.send("Page.enable");
    await page.send("Page.navigate", {url});
    return page;
  }

  // Chromium's processes: [{pid, type}] (type from --type=, "browser" for the first).
  processes() {
    const out = [{pid: this.proc.pid, type: "browser"}];
    const walk = (pid) => {
      let children = [];
      try {
        children = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean);
      } catch (e) {}
      for (const c of children) {
        let cmd = "";
        try { cmd = fs.readFileSync(`/proc/${c}/cmdline`, "utf8"); } catch (e) {}
        const m = /--type=([a-z-]+)/.exec(cmd);
        const sub = /--utility-sub-type=([a-zA-Z.]+)/.exec(cmd);
        out.push({pid: Number(c), type: m ? m[1] + (sub ? ":" + sub[1] : "") : "other"});
        walk(c);
      }
    };
    walk(this.proc.pid);
    return out;
  }

  async close() {
    if (!this.exited) {
      try { await Promise.race([this.send("Browser.close"), new Promise(r => setTimeout(r, 3000))]); } catch (e) {}
      if (!this.exited) this.proc.kill("SIGKILL");
    }
    await new Promise(r => (this.exited ? r() : this.proc.on("exit", r)));
    // Chromium's helpers may still be writing their profile for a moment.
    try {
      fs.rmSync(this.dir, {recursive: true, force: true, maxRetries: 20, retryDelay: 100});
    } catch (e) {
      console.warn("moonvale: could not remove " + this.dir + ": " + e.message);
    }
  }
}

module.exports = {serve, Browser};
