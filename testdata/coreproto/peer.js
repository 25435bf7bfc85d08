// A level-2 core stand-in on npm's json-rpc-2.0: line-framed JSON-RPC over
// its standard streams, calling back into the host and noting cancellations.
const readline = require("readline");
const { JSONRPCServer, JSONRPCClient, JSONRPCServerAndClient } = require("json-rpc-2.0");

const peer = new JSONRPCServerAndClient(
  new JSONRPCServer(),
  new JSONRPCClient((request) => {
    process.stdout.write(JSON.stringify(request) + "\n");
    return Promise.resolve();
  }),
);

const cancelled = [];
let release = null;

peer.addMethod("echo", (params) => params);
// Asks the host to add two numbers and answers with what it said.
peer.addMethod("askHost", async ({ a, b }) => peer.request("host/add", { a, b }));
// Never answers by itself; a cancellation lets it go.
peer.addMethod("hang", () => new Promise((resolve) => { release = resolve; }));
peer.addMethod("$/cancelRequest", ({ id }) => {
  cancelled.push(id);
  if (release) release("released");
});
peer.addMethod("cancelled", () => cancelled);
peer.addMethod("notifyHost", ({ text }) => {
  peer.notify("host/note", { text });
  return "sent";
});

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  let message;
  try {
    message = JSON.parse(line);
  } catch (e) {
    return;
  }
  peer.receiveAndSend(message);
});
