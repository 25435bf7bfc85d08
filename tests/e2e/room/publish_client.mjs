// A @grpc/grpc-js client against the room-server program: it publishes the
// stream the C++ side recorded (length-delimited PublishPart messages) with
// gzip and the "tandrel-publish" metadata, pinning the server by its leaf's
// DER, then says hello on Play with the owner key (a Welcome with share_key)
// and with a wrong code (Refused). Prints the reply as JSON.
//
// Usage: node publish_client.mjs SERVER_LINK STREAM_FILE
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { grpc, loadRoot, loadSession, parseServerLink, pinnedCredentials, protobuf } from './common.mjs';

const [link, streamFile] = process.argv.slice(2);
const { addr, fp, key } = parseServerLink(link);
const root = loadRoot();
const PublishPart = root.lookupType('tandrel.mp.v1.PublishPart');

const parts = [];
const reader = protobuf.Reader.create(readFileSync(streamFile));
while (reader.pos < reader.len) parts.push(PublishPart.toObject(PublishPart.decodeDelimited(reader), { defaults: true, oneofs: true }));
assert.ok(parts.length >= 2 && parts[0].header && parts.at(-1).complete, 'the recorded stream is whole');

const Session = loadSession();
const client = new Session.Session(addr, await pinnedCredentials(addr, fp),
  // gzip; the name the leaf was made for, so no IP address goes in the TLS server name.
  { 'grpc.default_compression_algorithm': 2, 'grpc.ssl_target_name_override': 'localhost' });

const deadline = () => new Date(Date.now() + 60_000);
const reply = await new Promise((resolve, reject) => {
  const md = new grpc.Metadata();
  md.set('tandrel-publish', key);
  const call = client.Publish(md, { deadline: deadline() }, (err, r) => (err ? reject(err) : resolve(r)));
  for (const p of parts) call.write(p);
  call.end();
});
const token = /^[0-9a-f]{36}$/;
assert.match(reply.room, token);
assert.match(reply.owner_key, token);

// One hello on Play; the first answer.
function hello(code) {
  return new Promise((resolve, reject) => {
    const md = new grpc.Metadata();
    md.set('tandrel-room', reply.room);
    const call = client.Play(md, { deadline: deadline() });
    call.on('data', (m) => {
      if (m.msg === 'welcome' || m.msg === 'refused') {
        resolve(m);
        call.cancel();
      }
    });
    call.on('error', (e) => { if (e.code !== grpc.status.CANCELLED) reject(e); });
    call.write({ hello: { protocol: 4, schema: 21, name: 'Node', code } });
  });
}
const owner = await hello(reply.owner_key);
assert.equal(owner.msg, 'welcome');
assert.match(owner.welcome.share_key, token);
assert.equal(owner.welcome.session, reply.room);
assert.equal(owner.welcome.people.length, 1);
assert.equal(owner.welcome.project, parts[0].header.project);
assert.equal(owner.welcome.root_commit, parts[0].header.root_commit);
const stranger = await hello('0'.repeat(36));
assert.equal(stranger.msg, 'refused');
assert.equal(stranger.refused.words, 'This room does not take that key. Ask the project owner for a new link.');
const guest = await hello(owner.welcome.share_key);
assert.equal(guest.msg, 'welcome');
assert.equal(guest.welcome.share_key, '');

// A wrong publish key: the server's words as the status message.
const refused = await new Promise((resolve) => {
  const md = new grpc.Metadata();
  md.set('tandrel-publish', '1'.repeat(36));
  const call = client.Publish(md, { deadline: deadline() }, (err) => resolve(err));
  call.write(parts[0]);
  call.end();
});
assert.equal(refused?.code, grpc.status.PERMISSION_DENIED);
assert.equal(refused.details, 'This server does not take that publish key. Copy the newest server link.');

client.close();
console.log(JSON.stringify({ room: reply.room, owner_key: reply.owner_key, share_key: owner.welcome.share_key }));
