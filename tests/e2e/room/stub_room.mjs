// A stub room server for one scripted join, to check the C++ guest against
// a peer of another make. Play is served by @grpc/grpc-js (an empty project
// has no blobs, so Blob and Preview are left unimplemented); in front of it a
// node:http2 server over TLS 1.3 takes every call, checks its "tandrel-room"
// metadata, answers Snapshot itself from the raw gRPC frames (so that it sees
// the request's compressed flag) and passes the other calls through to
// grpc-js.
//
// It checks the hello's fields, that Snapshot's request came gzip-compressed
// with the session token, and that presence comes at most every 50 ms and
// only when it changed. It answers each intent with the script's next answer,
// sending that answer's Change first. Prints its port; then reads commands:
// "end WORDS" sends Ended on the open Play stream, "report" prints one JSON
// line of what it saw and every failed check.
//
// Usage: node stub_room.mjs CERT_PEM KEY_PEM SCRIPT_JSON
//   script: {room, code, name, token, id, session, project, root_commit,
//            answers: [{change?: {seq, rows: [{table, key, doc}]}, value?, refused?, kind?}]}
import http2 from 'node:http2';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { gunzipSync } from 'node:zlib';
import { grpc, grpcFrame, grpcFrames, loadRoot, loadSession } from './common.mjs';

const [certFile, keyFile, scriptFile] = process.argv.slice(2);
const script = JSON.parse(readFileSync(scriptFile, 'utf8'));
const root = loadRoot();
const SnapshotRequest = root.lookupType('tandrel.mp.v1.SnapshotRequest');
const SnapshotPart = root.lookupType('tandrel.mp.v1.SnapshotPart');
const Session = loadSession();

// Presence closer than this is sent more often than every 50 ms; the slack
// is for timers and the loopback.
const kPresenceGap = 40;

const seen = { calls: [], hello: null, snapshot: null, presence: [], intents: [], failures: [] };
const fail = (what) => seen.failures.push(what);
let play = null;  // the open Play call

const hexToken = (s) => typeof s === 'string' && /^[0-9a-f]{36}$/.test(s);

function checkHello(h) {
  if (!h) return fail('the first message of Play was not a hello');
  if (h.protocol !== 4) fail(`hello: protocol ${h.protocol}`);
  if (h.schema !== 21) fail(`hello: schema ${h.schema}`);
  if (h.name !== script.name) fail(`hello: name ${JSON.stringify(h.name)}`);
  if (h.code !== script.code) fail(`hello: code ${JSON.stringify(h.code)}`);
  if (h.token !== '') fail('hello: a token in the first hello of a join');
  if (h.author_token.length !== 32) fail(`hello: an author token of ${h.author_token.length} bytes`);
}

function same(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

function onPresence(p) {
  const at = performance.now();
  const last = seen.presence.at(-1);
  if (last && at - last.at < kPresenceGap) fail(`presence ${Math.round(at - last.at)} ms after the one before`);
  if (last && same(last.presence, p)) fail('presence sent again unchanged');
  seen.presence.push({ at, presence: p });
}

function Play(call) {
  let first = true;
  call.on('data', (msg) => {
    if (first) {
      first = false;
      seen.hello = msg.hello ? { ...msg.hello, author_token: msg.hello.author_token.length } : null;
      checkHello(msg.hello);
      play = call;
      call.write({ welcome: { id: script.id, token: script.token, session: script.session, project: script.project,
        root_commit: script.root_commit, people: [{ id: script.id, name: script.name, color: 3, owner: false }],
        share_key: '' } });
      return;
    }
    if (msg.msg === 'presence') return onPresence(msg.presence);
    if (msg.msg !== 'intent') return fail(`a ${msg.msg} after the hello`);
    const { id, op, args, edit_key } = msg.intent;
    seen.intents.push({ id, op, args: args.toString(), edit_key });
    if (id !== String(seen.intents.length)) fail(`intent ${seen.intents.length} has the id ${id}`);
    if (!hexToken(edit_key)) fail(`intent ${id}: the edit key ${JSON.stringify(edit_key)}`);
    const answer = script.answers[seen.intents.length - 1];
    if (!answer) return fail(`intent ${id} has no answer in the script`);
    if (answer.change) {
      call.write({ change: { seq: answer.change.seq, rows: answer.change.rows.map((r) => ({
        table: r.table, key: Buffer.from(r.key), doc: Buffer.from(r.doc ?? '') })) } });
    }
    call.write({ result: { id, refused: answer.refused ?? '', kind: answer.kind ?? '',
      value: Buffer.from(answer.value ?? ''), retry: false } });
  });
  call.on('end', () => call.end());
  call.on('error', () => {});
}

const inner = new grpc.Server();
inner.addService(Session.Session.service, { Play });
const innerPort = await new Promise((resolve, reject) =>
  inner.bindAsync('127.0.0.1:0', grpc.ServerCredentials.createInsecure(), (err, port) =>
    err ? reject(err) : resolve(port)));
const upstream = http2.connect(`http://127.0.0.1:${innerPort}`);

function respond(stream, status, message, messages = []) {
  stream.respond({ ':status': 200, 'content-type': 'application/grpc' }, { waitForTrailers: true });
  stream.on('wantTrailers', () => {
    const trailers = { 'grpc-status': String(status) };
    if (message) trailers['grpc-message'] = encodeURIComponent(message);
    stream.sendTrailers(trailers);
  });
  for (const m of messages) stream.write(grpcFrame(m));
  stream.end();
}

// The whole replace of an empty project: the header alone.
function snapshot(stream, headers, body) {
  try {
    if (headers['grpc-encoding'] !== 'gzip') throw new Error(`grpc-encoding ${headers['grpc-encoding']}`);
    const msgs = grpcFrames(body);
    if (msgs.length !== 1) throw new Error(`${msgs.length} request messages`);
    const { compressed, bytes } = msgs[0];
    if (compressed !== 1) throw new Error(`the request's compressed flag is ${compressed}`);
    const req = SnapshotRequest.toObject(SnapshotRequest.decode(gunzipSync(bytes)), { defaults: true });
    if (req.token !== script.token) throw new Error("the request does not carry the welcome's token");
    seen.snapshot = { compressed, bytes: bytes.length, token: true, generation: req.replica_generation,
      cached: req.cached_rows.length };
    const header = SnapshotPart.encode({ epoch: 1, seq: 0, replica_generation: 'stub-1', retain_capture: false })
      .finish();
    respond(stream, 0, '', [Buffer.from(header)]);
  } catch (e) {
    fail(`snapshot: ${e.message}`);
    respond(stream, 3, `stub: ${e.message}`);
  }
}

// The call on to grpc-js and its answer back, trailers and all.
function pass(stream, headers) {
  const out = {};
  for (const [k, v] of Object.entries(headers)) if (!k.startsWith(':') || k === ':method' || k === ':path') out[k] = v;
  const up = upstream.request(out);
  stream.on('data', (d) => up.write(d));
  stream.on('end', () => up.end());
  stream.on('close', () => up.close());
  stream.on('error', () => up.close());
  let trailers = { 'grpc-status': '0' };
  up.on('response', (h, flags) => {
    const back = {};
    for (const [k, v] of Object.entries(h)) if (!k.startsWith(':')) back[k] = v;
    back[':status'] = h[':status'];
    if (flags & http2.constants.NGHTTP2_FLAG_END_STREAM) {
      stream.respond(back, { endStream: true });
      return;
    }
    stream.respond(back, { waitForTrailers: true });
    stream.on('wantTrailers', () => stream.sendTrailers(trailers));
  });
  up.on('data', (d) => stream.write(d));
  up.on('trailers', (t) => {
    trailers = {};
    for (const [k, v] of Object.entries(t)) if (!k.startsWith(':')) trailers[k] = v;
  });
  up.on('end', () => {
    if (!stream.destroyed && stream.headersSent) stream.end();
  });
  up.on('error', () => stream.close());
}

const front = http2.createSecureServer({
  cert: readFileSync(certFile), key: readFileSync(keyFile), minVersion: 'TLSv1.3', ALPNProtocols: ['h2'],
});
front.on('stream', (stream, headers) => {
  const path = headers[':path'];
  const room = headers['tandrel-room'];
  seen.calls.push(path);
  stream.on('error', () => {});
  if (room !== script.room) {
    fail(`${path} came with tandrel-room ${JSON.stringify(room)}`);
    return respond(stream, 7, 'This session is not a member of the room.');
  }
  if (path !== '/tandrel.mp.v1.Session/Snapshot') return pass(stream, headers);
  const body = [];
  stream.on('data', (d) => body.push(d));
  stream.on('end', () => snapshot(stream, headers, Buffer.concat(body)));
});
front.listen(0, '127.0.0.1', () => console.log(front.address().port));

createInterface({ input: process.stdin }).on('line', (line) => {
  const [cmd] = line.split(' ', 1);
  if (cmd === 'end' && play) {
    play.write({ ended: { words: line.slice(4) } });
  } else if (cmd === 'report') {
    console.log(JSON.stringify({ ...seen, presence: seen.presence.map((p) => p.presence) }));
  } else {
    fail(`the command ${JSON.stringify(line)}`);
  }
}).on('close', () => process.exit(0));
