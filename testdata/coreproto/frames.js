// Writes QZD1 display frames to standard output and, for each, the SHA-256
// of its pixels as one hex line to the file named by the first argument.
const crypto = require("crypto");
const fs = require("fs");

const sizes = [[64, 48, 640, 480], [64, 48, 640, 480], [3, 2, 30, 20]];
const hashes = [];
let seq = 41n;
for (const [w, h, iw, ih] of sizes) {
  const pixels = crypto.randomBytes(w * h * 4);
  const header = Buffer.alloc(32);
  header.write("QZD1", 0, "ascii");
  header.writeUInt32LE(pixels.length, 4);
  header.writeUInt32LE(w, 8);
  header.writeUInt32LE(h, 12);
  header.writeUInt32LE(iw, 16);
  header.writeUInt32LE(ih, 20);
  header.writeBigUInt64LE(seq++, 24);
  process.stdout.write(header);
  process.stdout.write(pixels);
  hashes.push(crypto.createHash("sha256").update(pixels).digest("hex"));
}
fs.writeFileSync(process.argv[2], hashes.join("\n") + "\n");
