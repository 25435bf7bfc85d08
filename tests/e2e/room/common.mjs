// What the room peers share: the packages from deps/, the session schema,
// and the pinned TLS connection options of a server link.
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import tls from 'node:tls';

const require = createRequire(new URL('../../../deps/package.json', import.meta.url));
export const grpc = require('@grpc/grpc-js');
export const protoLoader = require('@grpc/proto-loader');
export const protobuf = require('protobufjs');

export const protoPath = new URL('../../../src/rooms/proto/session.proto', import.meta.url).pathname;

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// A server link's address, pin and publish key.
export function parseServerLink(link) {
  const url = new URL(link);
  if (url.protocol !== 'tandrel:' || url.host !== 'server') throw new Error(`not a server link: ${link}`);
  return {
    addr: decodeURIComponent(url.pathname.slice(1)),
    fp: url.searchParams.get('fp'),
    key: url.searchParams.get('publish'),
  };
}

// The server's leaf, taken only when its DER hashes to the pin.
export function pinnedLeaf(addr, fp) {
  const [host, port] = addr.split(':');
  return new Promise((resolve, reject) => {
    const socket = tls.connect({ host, port: Number(port), rejectUnauthorized: false, ALPNProtocols: ['h2'],
      minVersion: 'TLSv1.3' }, () => {
      const cert = socket.getPeerCertificate();
      socket.destroy();
      if (sha256(cert.raw) !== fp) reject(new Error("the server's certificate isn't the one the link names"));
      else resolve(`-----BEGIN CERTIFICATE-----\n${cert.raw.toString('base64')}\n-----END CERTIFICATE-----\n`);
    });
    socket.on('error', reject);
  });
}

// grpc-js credentials that trust the pinned leaf alone: it anchors the chain,
// and checkServerIdentity compares the presented DER with the pin instead of
// the host name.
export async function pinnedCredentials(addr, fp) {
  const leaf = await pinnedLeaf(addr, fp);
  return grpc.credentials.createSsl(Buffer.from(leaf), null, null, {
    checkServerIdentity: (_host, cert) =>
      sha256(cert.raw) === fp ? undefined : new Error("the server's certificate isn't the one the link names"),
  });
}

// The schema for protobufjs, field names as written (root_commit, owner_key).
export const loadRoot = () => new protobuf.Root().loadSync(protoPath, { keepCase: true });

export function loadSession() {
  const def = protoLoader.loadSync(protoPath, { keepCase: true, longs: String, defaults: true, oneofs: true });
  return grpc.loadPackageDefinition(def).tandrel.mp.v1;
}

// The gRPC messages of a body: a flag byte (1: compressed), a 4-byte length,
// the bytes.
export function grpcFrames(body) {
  const out = [];
  for (let at = 0; at < body.length;) {
    if (body.length - at < 5) throw new Error('a message prefix was cut');
    const n = body.readUInt32BE(at + 1);
    if (body.length - at - 5 < n) throw new Error('a message was cut');
    out.push({ compressed: body[at], bytes: body.subarray(at + 5, at + 5 + n) });
    at += 5 + n;
  }
  return out;
}

// One uncompressed gRPC message.
export function grpcFrame(bytes) {
  const prefix = Buffer.alloc(5);
  prefix.writeUInt32BE(bytes.length, 1);
  return Buffer.concat([prefix, bytes]);
}
