// A room server on @grpc/grpc-js, an HTTP/2 and TLS stack of its own:
// node grpc_js_server.js PROTO CERT KEY prints its port, then answers
// Preview with "from grpc-js" and welcomes a Play hello.
const fs = require("fs");
const grpc = require("@grpc/grpc-js");
const loader = require("@grpc/proto-loader");

const [proto, certFile, keyFile] = process.argv.slice(2);
const def = loader.loadSync(proto, { keepCase: true, defaults: true });
const v1 = grpc.loadPackageDefinition(def).tandrel.mp.v1;
const server = new grpc.Server({
  "grpc.http2.min_ping_interval_without_data_ms": 1000,
  "grpc.http2.max_ping_strikes": 0,
});
server.addService(v1.Session.service, {
  Preview: (call, done) => done(null, { data: Buffer.from("from grpc-js") }),
  Play: (call) => {
    call.on("data", (m) => {
      if (m.hello) call.write({ welcome: { id: "p1", token: "t" } });
    });
    call.on("end", () => call.end());
  },
  Publish: (call, done) => {
    call.on("data", () => {});
    call.on("end", () => done(null, {}));
  },
  Snapshot: (call) => call.end(),
  Blob: (call) => call.end(),
});
const creds = grpc.ServerCredentials.createSsl(
  null, [{ cert_chain: fs.readFileSync(certFile), private_key: fs.readFileSync(keyFile) }], false);
server.bindAsync("127.0.0.1:0", creds, (err, port) => {
  if (err) {
    console.error(err);
    process.exit(1);
  }
  process.stdout.write(port + "\n");
});
