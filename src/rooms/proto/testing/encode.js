// Encodes one message of session.proto with protobufjs, an encoder of its own:
// node encode.js PROTO TYPE JSON prints the bytes as lower-case hex.
const protobuf = require("protobufjs");
const [proto, type, json] = process.argv.slice(2);
const root = protobuf.loadSync(proto);
const T = root.lookupType("tandrel.mp.v1." + type);
const msg = T.fromObject(JSON.parse(json));
process.stdout.write(Buffer.from(T.encode(msg).finish()).toString("hex"));
