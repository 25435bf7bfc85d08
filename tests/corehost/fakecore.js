// A level-2 core for the session tests, on json-rpc-2.0, one message a line.
// Its misbehaviours are chosen by flags:
//   --rpc DIR            where json-rpc-2.0 lives (required)
//   --crash              exits with status 3 at once
//   --protocol N         answers initialize with protocol N (1)
//   --never-init         never answers initialize
//   --junk-mb N          writes N MiB of lines that are not JSON-RPC first
//   --noise N            writes N short lines that are not JSON-RPC first
//   --ignore-shutdown    answers neither "shutdown" nor "exit", nor ends with stdin
//   --close-stdout       closes its stdout once initialized and keeps running
//   --grandchild N       leaves a setsid grandchild (sleep N) behind
//   --scenario FILE      answers detect, discover, capture/plan and doctor from
//                        a JSON file (see tests/app/cores/README.md)
//   --log FILE           appends every call it receives, one JSON line each
//   --display FILE       a JSON file of the live display's behaviours when no job names them
//   --mirror             walks by hand: capture jobs on a mirror target mirror
//                        a device (see the block "The device mirror" below)
"use strict";
const args = process.argv.slice(2);
const flag = (name) => args.includes(name);
const value = (name, dflt) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : dflt;
};
const { JSONRPCServer, JSONRPCClient, JSONRPCServerAndClient } = require(value("--rpc"));
const fs = require("fs");

if (flag("--crash")) process.exit(3);

const scenario = value("--scenario") ? JSON.parse(fs.readFileSync(value("--scenario"), "utf8")) : null;
const callLog = value("--log");

function write(text) {
  fs.writeSync(1, text + "\n");
}

const noise = Number(value("--noise", "0"));
for (let i = 0; i < noise; i++) write("hello from the core " + i);
const junkMb = Number(value("--junk-mb", "0"));
if (junkMb > 0) {
  const line = "x".repeat(1023);
  const chunk = (line + "\n").repeat(1024);
  for (let i = 0; i < junkMb; i++) {
    try {
      fs.writeSync(1, chunk);
    } catch (e) {
      process.exit(9);
    }
  }
}

if (flag("--grandchild")) {
  const secs = value("--grandchild", "300");
  require("child_process").spawn("setsid", ["sleep", secs], { stdio: "ignore", detached: true }).unref();
}

const rpc = new JSONRPCServerAndClient(
  new JSONRPCServer(),
  new JSONRPCClient((request) => {
    write(JSON.stringify(request));
    return Promise.resolve();
  }),
);
const ignoreShutdown = flag("--ignore-shutdown");

rpc.addMethod("initialize", (params) => {
  if (flag("--never-init")) return new Promise(() => {});
  if (flag("--close-stdout")) setTimeout(() => fs.closeSync(1), 50);
  return {
    protocol: Number(value("--protocol", "1")),
    core: { id: process.env.TANDREL_CORE_ID, version: "1.0.0" },
    capabilities: (scenario && scenario.capabilities) ||
      ["doctor", "echo", "askSecret", "env", "capture"].concat(value("--display") ? ["mirror/display", "mirror/clipboard"] : []),
  };
});
// With a secret name, the check says what asking for that secret gave.
rpc.addMethod("doctor", async (params) => {
  if (scenario && scenario.doctor && !(params && params.secret)) {
    const d = scenario.doctor;
    return d[(params && params.scope) || ""] || d["*"] || { checks: [] };
  }
  if (!params || !params.secret) return { checks: [{ name: "node", status: "ok" }] };
  try {
    const r = await rpc.request("app/secret", { name: params.secret });
    return { checks: [{ name: "secret", status: "ok", found: r.value }] };
  } catch (e) {
    return { checks: [{ name: "secret", status: "error", found: String(e.code), fix: e.message }] };
  }
});
rpc.addMethod("echo", (params) => params);
if (scenario) {
  rpc.addMethod("detect", () => scenario.detect || {});
  rpc.addMethod("discover", () => scenario.discover || {});
  rpc.addMethod("capture/plan", (params) => {
    const plans = scenario.plans || {};
    return plans[params.journey + "@" + params.target] || plans[params.journey] || plans["*"] || {};
  });
}
rpc.addMethod("env", (params) => ({ value: process.env[params.name] === undefined ? null : process.env[params.name] }));
// Asks for a secret `count` times at once; each answer or error comes back.
rpc.addMethod("askSecret", async (params) => {
  const asks = [];
  for (let i = 0; i < (params.count || 1); i++) {
    asks.push(
      rpc.request("app/secret", { name: params.name, prompt: "for the test" }).then(
        (r) => ({ value: r.value }),
        (e) => ({ code: e.code, message: e.message }),
      ),
    );
  }
  return { answers: await Promise.all(asks) };
});
// Jobs: options.id (the answered id; "none" answers none), options.early (a
// progress note sent before the answer), options.steps (capture/step notes,
// "anon" ones without a jobId), options.lateMs (the answer's delay),
// options.ignoreCancel, options.finish ("no" leaves the job running),
// options.stepsAfterMs (the wait after the answer before the notes, 20),
// options.logEvery (a "job/log" after every that many steps), options.exit
// (exits with that status right after the notes, finishing nothing).
//
// Run folders under params.outDir: options.runs (how many), options.runSteps
// (steps of each, 3), options.top ("true": the first trace lies in the output
// folder itself), options.failRuns (the last that many runs end "failed"),
// options.holdMs (the first trace stays open that long before its end),
// options.logText (lines of a core.log written into the output folder),
// options.status (the job's finished status, "passed"), options.error (its
// error), options.device (recorded as the runs' device model),
// options.progressMs (after a cancel, progress every that many ms and no
// finish), options.silent ("true": a cancel is never answered by a finish).
//
// options.askSecret (a secret's name): the job asks the app for it first,
// as a core does during a capture, logs what it got as a "secret/answer"
// call ({value} or {code, message}) and goes on either way.
//
// Drive tests, which cannot pass options: the scenario's "jobOptions" are
// every job's defaults, options.holdUntil (a file) keeps the first trace
// waiting after its first step until that file exists, and
// options.progressUntil (a file) holds the walk's progress note until then.
let jobCount = 0;
const jobs = new Map();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const path = require("path");
function png(seed) {
  const zlib = require("zlib");
  const crcTable = [];
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable[n] = c >>> 0;
  }
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const c = Buffer.alloc(4);
    c.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(8, 0);
  ihdr.writeUInt32BE(8, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(32, seed % 256)]);
  const raw = Buffer.concat(Array(8).fill(row));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", ihdr),
                        chunk("IDAT", zlib.deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}
async function writeRuns(params, id, o) {
  const n = Number(o.runs || 0);
  const steps = Number(o.runSteps || 3);
  for (let r = 0; r < n; r++) {
    const dir = r === 0 && o.top === "true" ? params.outDir : path.join(params.outDir, "run-" + (r + 1));
    fs.mkdirSync(path.join(dir, "shots"), { recursive: true });
    const run = id + "-" + (o.device || "any") + "-r" + (r + 1);
    const failed = r >= n - Number(o.failRuns || 0);
    const trace = path.join(dir, "trace.ndjson");
    const facets = { platform: "web" };
    if (o.device) facets.deviceModel = o.device;
    const line = (rec) => fs.appendFileSync(trace, JSON.stringify(rec) + "\n");
    line({ type: "meta", schema: "tandrel.trace/1", run, commit: params.commit || "", facets,
           clock: { wallStart: "2026-01-02T03:04:05Z", monoStart: 0 } });
    line({ type: "journey", id: "j" + (r + 1), name: "Journey " + (r + 1) });
    for (let i = 1; i <= steps; i++) {
      const shot = "shots/s" + i + ".png";
      fs.writeFileSync(path.join(dir, shot), png(r * 31 + i + jobCount * 7));
      line({ type: "step", id: "s" + i, seq: i, journey: "j" + (r + 1), status: failed && i === steps ? "failed" : "passed",
             action: { kind: "tap" }, screen: { name: "Screen " + i, identity: { method: "typed", key: "k" + i, confidence: 1 } },
             artifacts: [{ kind: "screenshot", phase: "after", path: shot, w: 8, h: 8 }] });
      while (r === 0 && i === 1 && o.holdUntil && !fs.existsSync(o.holdUntil)) await sleep(20);
    }
    if (r === 0 && o.holdMs) await sleep(Number(o.holdMs));
    line(failed ? { type: "end", status: "failed", error: "step s" + steps + " failed" } : { type: "end", status: "passed" });
  }
  if (o.logText) fs.writeFileSync(path.join(params.outDir, "core.log"), String(o.logText) + "\n");
}

// The device mirror (--mirror). A "capture" job whose target is
// "android-mirror", "android-host-mirror" or "web-mirror" writes one growing
// run folder in params.outDir: trace.ndjson at its top, each step's picture
// under "artifacts", each frame's picture and tree under "frames". Frame 1 is
// ready at the start; every "mirror/input" records one step and makes the
// next frame. "mirror/frame" holds the call until a frame newer than "after"
// exists, waitMs passes or the job ends. The scenario's "mirror" object
// chooses misbehaviours:
//   refuse: true        "mirror/input" fails with -32004 (the screen moved)
//   image: KIND         frame 1's picture path is bad: "dotdot", "absolute",
//                       "link" (a link out of the folder), "fifo", "big" (33 MiB)
//   tree: DOC           every frame's tree document
//   sameImage: true     every frame shows the same picture
const mirrorTargets = new Set(["android-mirror", "android-host-mirror", "web-mirror"]);
const mirrors = new Map();  // job id -> { dir, seq, steps, ended, waiters, trace }
const mirrorScenario = () => (scenario && scenario.mirror) || {};
const defaultTree = {
  schema: "tandrel.tree/1", w: 100, h: 200,
  root: { name: "root", bounds: { x: 0, y: 0, w: 100, h: 200 }, children: [
    { role: "button", id: "ok", bounds: { x: 10, y: 10, w: 80, h: 40 }, children: [
      { name: "text", role: "text", label: "OK", bounds: { x: 20, y: 20, w: 40, h: 20 } }] },
    { name: "title", role: "text", label: "Welcome", bounds: { x: 10, y: 100, w: 80, h: 20 } }] },
};
function mirrorFrame(m) {
  const o = mirrorScenario();
  const seed = o.sameImage ? 1 : m.seq;
  const rel = "frames/f" + m.seq;
  const pic = png(seed * 13);
  fs.writeFileSync(path.join(m.dir, rel + ".png"), pic);
  fs.writeFileSync(path.join(m.dir, rel + ".json"), JSON.stringify(o.tree || defaultTree));
  let image = rel + ".png";
  if (m.seq === 1 && o.image) {
    const bad = { dotdot: "../outside.png", absolute: path.join(m.dir, rel + ".png"), link: "frames/link.png",
                  fifo: "frames/fifo.png", big: "frames/big.png" }[o.image];
    if (o.image === "dotdot") fs.writeFileSync(path.join(m.dir, "..", "outside.png"), pic);
    if (o.image === "link") fs.symlinkSync(path.join(m.dir, "..", "outside.png"), path.join(m.dir, bad));
    if (o.image === "link") fs.writeFileSync(path.join(m.dir, "..", "outside.png"), pic);
    if (o.image === "fifo") require("child_process").execFileSync("mkfifo", [path.join(m.dir, bad)]);
    if (o.image === "big") fs.writeFileSync(path.join(m.dir, bad), Buffer.alloc(33 << 20, 7));
    image = bad;
  }
  const sha = require("crypto").createHash("sha256").update(pic).digest("hex");
  m.frame = { jobId: m.id, seq: m.seq, phase: "walk", ready: true, image, tree: rel + ".json", sha256: sha,
              w: 100, h: 200, step: m.steps ? "s" + m.steps : "" };
  const waiting = m.waiters;
  m.waiters = [];
  for (const wake of waiting) wake();
}
function startMirror(params, id) {
  const m = { id, dir: params.outDir, seq: 1, steps: 0, ended: false, waiters: [] };
  m.trace = path.join(m.dir, "trace.ndjson");
  fs.mkdirSync(path.join(m.dir, "frames"), { recursive: true });
  fs.mkdirSync(path.join(m.dir, "artifacts"), { recursive: true });
  const line = (rec) => fs.appendFileSync(m.trace, JSON.stringify(rec) + "\n");
  m.line = line;
  line({ type: "meta", schema: "tandrel.trace/1", run: "walk-" + id, commit: params.commit || "",
         facets: { platform: params.target === "web-mirror" ? "web" : "android" },
         clock: { wallStart: "2026-01-02T03:04:05Z", monoStart: 0 } });
  line({ type: "journey", id: "walk", name: "Walk by hand" });
  mirrorFrame(m);
  mirrors.set(id, m);
  rpc.notify("job/progress", { jobId: id, phase: "device", message: "The device is ready" });
  rpc.notify("job/log", { jobId: id, level: "info", text: "mirroring " + params.target });
}
function endMirror(id, status) {
  const m = mirrors.get(id);
  if (!m || m.ended) return;
  m.ended = true;
  m.line({ type: "end", status: "passed" });
  for (const wake of m.waiters) wake();
  m.waiters = [];
  setTimeout(() => rpc.notify("job/finished", { jobId: id, status }), 10);
}
if (flag("--mirror")) {
  rpc.addMethod("mirror/frame", async (params) => {
    const m = mirrors.get(params.jobId);
    if (!m) throw new Error("no such job " + params.jobId);
    if (m.seq <= (params.after || 0) && !m.ended) {
      await new Promise((wake) => {
        m.waiters.push(wake);
        setTimeout(wake, Number(params.waitMs || 0));
      });
    }
    if (m.ended) throw new Error("the walk has ended");
    return m.frame;
  });
  rpc.addMethod("mirror/input", async (params) => {
    const m = mirrors.get(params.jobId);
    if (!m || m.ended) throw new Error("no such walk " + params.jobId);
    const { JSONRPCErrorException } = require(value("--rpc"));
    if (mirrorScenario().refuse) throw new JSONRPCErrorException("the screen moved on", -32004);
    m.steps++;
    const shot = "artifacts/s" + m.steps + ".png";
    fs.writeFileSync(path.join(m.dir, shot), png(m.steps * 17 + 5));
    m.line({ type: "step", id: "s" + m.steps, seq: m.steps, journey: "walk", status: "passed",
             action: { kind: params.kind }, screen: { name: "Screen " + m.steps,
             identity: { method: "typed", key: "k" + m.steps, confidence: 1 } },
             artifacts: [{ kind: "screenshot", phase: "after", path: shot, w: 8, h: 8 }] });
    m.seq++;
    mirrorFrame(m);
    return { step: "s" + m.steps, seq: m.seq, frame: m.frame, forwardMs: 3, settleMs: 40, settled: true };
  });
  // A preview moved to another screen: frames from the next one on show it.
  // The display block's jumpError makes it fail with that message.
  rpc.addMethod("mirror/jump", (params) => {
    const m = mirrors.get(params.jobId);
    if (!m || m.ended) throw new Error("no such walk " + params.jobId);
    const o = displayOptions(params.jobId);
    if (o.jumpError) throw new Error(String(o.jumpError));
    const opts = params.options || {};
    return { nav: opts.restoreNav || "", displayFloor: (displaySeqs.get(params.jobId) || 0) + 1 };
  });
}
rpc.addMethod("capture", async (params) => {
  const o = Object.assign({}, (scenario && scenario.jobOptions) || {}, params.options || {});
  const id = o.id === "none" ? "" : o.id || "job-" + ++jobCount;
  if (flag("--mirror") && mirrorTargets.has(params.target)) {
    startMirror(params, id);
    return { jobId: id };
  }
  if (o.early) rpc.notify("job/progress", { jobId: id, message: "early" });
  if (o.lateMs) await sleep(Number(o.lateMs));
  jobs.set(id, o);
  if (!id) return { jobId: id };
  setTimeout(async () => {
    if (o.askSecret) {
      try {
        const r = await rpc.request("app/secret", { name: String(o.askSecret), prompt: String(o.askSecret) });
        logCall("secret/answer", { value: r.value });
      } catch (e) {
        logCall("secret/answer", { code: e.code, message: e.message });
      }
    }
    if (o.runs) {
      while (o.progressUntil && !fs.existsSync(o.progressUntil)) await sleep(20);
      rpc.notify("job/progress", { jobId: id, phase: "walk", message: "walking", done: 0.5 });
      await writeRuns(params, id, o);
      if (o.finish === "no") return;
      const fin = { jobId: id, status: o.status || "passed" };
      if (o.error) fin.error = o.error;
      if (!jobs.get(id).cancelled) rpc.notify("job/finished", fin);
      return;
    }
    for (let i = 0; i < Number(o.steps || 0); i++) {
      const step = { type: "step", id: "s" + i, seq: i + 1 };
      if (!o.anon) step.jobId = id;
      rpc.notify("capture/step", step);
      if (o.logEvery && (i + 1) % Number(o.logEvery) === 0) {
        rpc.notify("job/log", { jobId: id, level: "info", text: "after s" + i });
      }
    }
    if (o.exit) process.exit(Number(o.exit));
    rpc.notify("job/log", { jobId: id, level: "info", text: "working" });
    if (o.finish !== "no") {
      rpc.notify("job/finished", { jobId: id, status: "passed" });
      rpc.notify("job/finished", { jobId: id, status: "failed" });
    }
  }, Number(o.stepsAfterMs || 20));
  return { jobId: id };
});
rpc.addMethod("job/cancel", (params) => {
  if (mirrors.has(params.jobId)) {
    endMirror(params.jobId, "cancelled");
    return {};
  }
  const o = jobs.get(params.jobId) || {};
  if (o.ignoreCancel) return new Promise(() => {});
  o.cancelled = true;
  if (o.progressMs) {
    if (!o.ticker) {
      let k = 0;
      o.ticker = setInterval(() => rpc.notify("job/progress", { jobId: params.jobId, message: "winding down " + ++k }),
                             Number(o.progressMs));
    }
    return {};
  }
  if (o.silent === "true") return {};
  setTimeout(() => rpc.notify("job/finished", { jobId: params.jobId, status: "cancelled" }), 10);
  return {};
});
// Live display: "mirror/display" serves a loopback TCP display that checks
// the token line, streams "QZD1" frames 540 wide at 30 fps and logs each
// input line as a "display/input" call; "mirror/clipboard" answers the
// clipboard. Behaviours come from the job's options, else from the JSON file
// of --display: displayHost (the answered host), displayToken (the token),
// displayTokenLength,
// displayInputOnly ("true"/"false": the answered flag), displayNoListen
// ("true": nothing listens on the answered port), displayFrames (how many
// frames, then none), displayHeight (rows of a frame, 1170),
// displayMagic (the header's magic), displayHuge ("true": a 4096 × 1025
// header), displayCut ("true": the stream ends inside the first frame),
// displayStopReading ("true": inputs are never read), jumpError (the
// message "mirror/jump" fails with).
const displayFlags = value("--display") ? JSON.parse(fs.readFileSync(value("--display"), "utf8")) : {};
function displayOptions(jobId) {
  return Object.assign({}, displayFlags, (jobs.get(jobId) || {}));
}
const displaySeqs = new Map();  // job id -> the last display frame's sequence
function logCall(method, params) {
  if (callLog) fs.appendFileSync(callLog, JSON.stringify({ method, params }) + "\n");
}
function displayHeader(magic, w, h, seq) {
  const head = Buffer.alloc(32);
  head.write(magic.padEnd(4, "\0").slice(0, 4), 0, "latin1");
  head.writeUInt32LE(w * h * 4, 4);
  head.writeUInt32LE(w, 8);
  head.writeUInt32LE(h, 12);
  head.writeUInt32LE(1080, 16);
  head.writeUInt32LE(2340, 20);
  head.writeBigUInt64LE(BigInt(seq), 24);
  return head;
}
rpc.addMethod("mirror/display", async (params) => {
  const o = displayOptions(params.jobId);
  const net = require("net");
  const token = o.displayToken || require("crypto").randomBytes(24).toString("hex");
  const inputOnly = !!params.inputOnly;
  const server = net.createServer((sock) => {
    let got = "";
    let authed = false;
    let timer = null;
    sock.on("error", () => {});
    sock.on("close", () => timer && clearInterval(timer));
    const stream = () => {
      if (inputOnly) return;
      const w = 540;
      const h = Number(o.displayHeight || 1170);
      if (o.displayHuge === "true") {
        sock.write(displayHeader("QZD1", 4096, 1025, 1));
        return;
      }
      if (o.displayMagic !== undefined) {
        sock.write(displayHeader(String(o.displayMagic), w, h, 1));
        return;
      }
      if (o.displayCut === "true") {
        sock.write(Buffer.concat([displayHeader("QZD1", w, h, 1), Buffer.alloc((w * h * 4) >> 1, 7)]));
        setTimeout(() => sock.destroy(), 50);
        return;
      }
      const frames = o.displayFrames === undefined ? Infinity : Number(o.displayFrames);
      const pix = Buffer.alloc(w * h * 4, 0x80);
      let seq = 0;
      const one = () => {
        if (seq >= frames) return clearInterval(timer);
        seq++;
        displaySeqs.set(params.jobId, seq);
        sock.write(Buffer.concat([displayHeader("QZD1", w, h, seq), pix]));
      };
      one();
      timer = setInterval(one, 1000 / 30);
    };
    const onData = (data) => {
      got += data.toString("utf8");
      let nl;
      while ((nl = got.indexOf("\n")) >= 0) {
        const line = got.slice(0, nl);
        got = got.slice(nl + 1);
        if (!authed) {
          let ok = false;
          try {
            ok = JSON.parse(line).token === token;
          } catch (e) {}
          logCall("display/token", { ok });
          if (!ok) return sock.destroy();
          authed = true;
          stream();
          if (o.displayStopReading === "true") {
            sock.pause();
            sock.removeListener("data", onData);
            return;
          }
          continue;
        }
        let input = null;
        try {
          input = JSON.parse(line);
        } catch (e) {}
        logCall("display/input", input);
      }
    };
    sock.on("data", onData);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const port = server.address().port;
  if (o.displayNoListen === "true") await new Promise((r) => server.close(r));
  else server.unref();
  let tok = token;
  if (o.displayTokenLength !== undefined) tok = token.padEnd(Number(o.displayTokenLength), "x").slice(0, Number(o.displayTokenLength));
  const answer = { address: (o.displayHost || "127.0.0.1") + ":" + port, token: tok };
  const flagged = o.displayInputOnly === undefined ? inputOnly : o.displayInputOnly === "true";
  if (flagged) answer.inputOnly = true;
  return answer;
});
rpc.addMethod("mirror/clipboard", (params) => ({ text: (params.cut ? "cut" : "copied") + " after " + (params.afterInput || 0) }));
rpc.addMethod("shutdown", () => (ignoreShutdown ? new Promise(() => {}) : {}));
rpc.addMethod("exit", () => {
  if (!ignoreShutdown) process.exit(0);
});

let buffered = "";
process.stdin.on("data", (data) => {
  buffered += data.toString("utf8");
  let nl;
  while ((nl = buffered.indexOf("\n")) >= 0) {
    const line = buffered.slice(0, nl);
    buffered = buffered.slice(nl + 1);
    if (line.trim() === "") continue;
    let msg;
    try {
      msg = JSON.parse(line);
    } catch (e) {
      continue;
    }
    if (callLog && msg.method) {
      fs.appendFileSync(callLog, JSON.stringify({ method: msg.method, params: msg.params }) + "\n");
    }
    if (scenario && msg.method && (scenario.dieOn || []).includes(msg.method)) process.exit(7);
    if (scenario && msg.method && (scenario.hang || []).includes(msg.method)) continue;
    if (msg.method === "exit" && msg.id === undefined) {
      if (!ignoreShutdown) process.exit(0);
      continue;
    }
    rpc.receiveAndSend(msg);
  }
});
process.stdin.on("end", () => {
  if (!ignoreShutdown) process.exit(0);
});
if (ignoreShutdown) setInterval(() => {}, 1000);
