// A Publish sink on node:http2 over TLS 1.3 that reads the gRPC frames
// itself: it checks the "tandrel-publish" metadata, the call's gzip encoding
// with the compressed flag on every message gzip shrinks (gRPC sends a
// message that would grow, such as the 20-byte header or a chunk of picture
// bytes, as it is, flag clear), the order of parts (header, table parts, blobs
// chunk after chunk, the end mark) and each chunk's size, then answers with
// a fresh room and owner key. Given the source store, it also reads that
// store's tables with the sqlite3 shell and checks that the table parts carry
// exactly their rows and columns. A failed check is answered as an
// INVALID_ARGUMENT status whose message names it. Prints its port, then one
// JSON line per publish: the reply, or the failure, and each blob's chunk
// sizes by hash.
//
// Usage: node publish_sink.mjs CERT_PEM KEY_PEM PUBLISH_KEY [SOURCE_DB]
import { execFileSync } from 'node:child_process';
import { isDeepStrictEqual } from 'node:util';
import http2 from 'node:http2';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { gunzipSync, gzipSync } from 'node:zlib';
import { grpcFrame, grpcFrames, loadRoot } from './common.mjs';

const [certFile, keyFile, publishKey, sourceDb] = process.argv.slice(2);
const root = loadRoot();
const PublishPart = root.lookupType('tandrel.mp.v1.PublishPart');
const PublishReply = root.lookupType('tandrel.mp.v1.PublishReply');
const MiB = 1 << 20;

// Checks the stream's order and cuts; returns each blob's chunk sizes.
function check(parts) {
  if (!parts.length || parts[0].part !== 'header') throw new Error('the header did not come first');
  const h = parts[0].header;
  if (h.protocol !== 4 || h.schema !== 21) throw new Error(`protocol ${h.protocol}, schema ${h.schema}`);
  if (parts.at(-1).part !== 'complete' || !parts.at(-1).complete) throw new Error('the end mark did not come last');
  const chunks = {};
  let open = '';
  let blobs = false;
  for (const p of parts.slice(1, -1)) {
    if (p.part === 'snapshot') {
      if (blobs) throw new Error('a table part came after a blob');
      if (!p.snapshot.table) throw new Error('a table part without its table');
      continue;
    }
    if (p.part !== 'blob') throw new Error(`a ${p.part} inside the stream`);
    blobs = true;
    const { hash, data, last } = p.blob;
    if (!/^[0-9a-f]{64}$/.test(hash)) throw new Error(`a blob hash ${hash}`);
    if (open && hash !== open) throw new Error('a blob began before the last chunk of the one before');
    if (!open && chunks[hash]) throw new Error(`blob ${hash} was sent twice`);
    if (data.length > MiB) throw new Error('a chunk over 1 MiB');
    (chunks[hash] ??= []).push(data.length);
    // Only a blob's last chunk may be short.
    if (!last && data.length !== MiB) throw new Error('a chunk short of 1 MiB before the last');
    open = last ? '' : hash;
  }
  if (open) throw new Error('the blobs ended inside a blob');
  return chunks;
}

// The source's tables as a project travels: every table but SQLite's own and
// the engine's and the room's bookkeeping, without the columns of blob
// content, the project's path and the run folder left out.
const untravelled = ['schema_migrations', 'session_state', 'session_log', 'session_edits', 'replica_state'];
const substituted = { 'projects.doc': `json_remove("doc", '$.path')`, 'ingest_state.run_dir': `''` };
const sql = (query) => JSON.parse(execFileSync('sqlite3', ['-readonly', '-json', sourceDb, query]).toString() || '[]');
const quote = (name) => `"${name.replaceAll('"', '""')}"`;
const literal = (text) => `'${text.replaceAll("'", "''")}'`;
function sourceTables() {
  const tables = {};
  for (const { name } of sql(`SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'`)) {
    if (untravelled.includes(name)) continue;
    const columns = sql(`SELECT name FROM pragma_table_info(${literal(name)}) WHERE upper(type) <> 'BLOB' ORDER BY cid`)
      .map((c) => c.name);
    const exprs = columns.map((c) => `${substituted[`${name}.${c}`] ?? quote(c)} AS ${quote(c)}`);
    const rows = sql(`SELECT ${exprs.join(', ')} FROM ${quote(name)}`).map((r) => columns.map((c) => r[c]));
    tables[name] = { columns, rows };
  }
  return tables;
}

// Rows in one order, whatever pages cut them.
const sorted = (rows) => rows.map((r) => JSON.stringify(r)).sort();

// Every table part against the source: its columns, and all its table's rows over all its pages.
function compareWithSource(parts) {
  const want = sourceTables();
  const got = {};
  for (const { snapshot: { table, columns, rows } } of parts.filter((p) => p.part === 'snapshot')) {
    if (!want[table]) throw new Error(`a part for ${table}, which the source does not send`);
    if (!isDeepStrictEqual(columns, want[table].columns)) throw new Error(`the columns of ${table} are not the source's`);
    (got[table] ??= []).push(...JSON.parse(Buffer.from(rows).toString()));
  }
  for (const [table, { rows }] of Object.entries(want))
    if (!isDeepStrictEqual(sorted(got[table] ?? []), sorted(rows))) throw new Error(`the rows of ${table} are not the source's`);
}

const server = http2.createSecureServer({
  cert: readFileSync(certFile), key: readFileSync(keyFile), minVersion: 'TLSv1.3', ALPNProtocols: ['h2'],
});
server.on('stream', (stream, headers) => {
  const body = [];
  stream.on('data', (d) => body.push(d));
  stream.on('end', () => {
    const answer = (status, message, reply) => {
      stream.respond({ ':status': 200, 'content-type': 'application/grpc', 'grpc-accept-encoding': 'identity,gzip' },
        { waitForTrailers: true });
      stream.on('wantTrailers', () => {
        const trailers = { 'grpc-status': String(status) };
        if (message) trailers['grpc-message'] = encodeURIComponent(message);
        stream.sendTrailers(trailers);
      });
      if (reply) {
        stream.end(grpcFrame(Buffer.from(PublishReply.encode(reply).finish())));
      } else {
        stream.end();
      }
    };
    try {
      if (headers[':path'] !== '/tandrel.mp.v1.Session/Publish') throw new Error(`a call of ${headers[':path']}`);
      if (headers['content-type'] !== 'application/grpc') throw new Error(`content-type ${headers['content-type']}`);
      if (headers['tandrel-publish'] !== publishKey) throw new Error('the publish key is not this server\'s');
      if (headers['grpc-encoding'] !== 'gzip') throw new Error(`grpc-encoding ${headers['grpc-encoding']}`);
      const flags = { compressed: 0, plain: 0 };
      const parts = grpcFrames(Buffer.concat(body)).map(({ compressed, bytes }, i) => {
        if (compressed > 1) throw new Error(`message ${i} has the flag ${compressed}`);
        // 1% of slack: this zlib and gRPC's may cut a few bytes differently.
        if (!compressed && gzipSync(bytes).length < bytes.length * 0.99)
          throw new Error(`message ${i} (${bytes.length} bytes) went uncompressed though gzip shrinks it`);
        compressed ? flags.compressed++ : flags.plain++;
        const plain = compressed ? gunzipSync(bytes) : bytes;
        return PublishPart.toObject(PublishPart.decode(plain), { defaults: true, oneofs: true });
      });
      const chunks = check(parts);
      if (sourceDb) compareWithSource(parts);
      const reply = { room: randomBytes(18).toString('hex'), owner_key: randomBytes(18).toString('hex') };
      console.log(JSON.stringify({ ...reply, project: parts[0].header.project, root_commit: parts[0].header.root_commit,
        tables: parts.filter((p) => p.part === 'snapshot').length, ...flags, chunks }));
      answer(0, '', reply);
    } catch (e) {
      console.log(JSON.stringify({ failed: e.message }));
      answer(3, `node sink: ${e.message}`);
    }
  });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
