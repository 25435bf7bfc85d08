# A level-2 core that floods: the same 300,000 steps on the stream and in the
# trace, as fast as it can, then its end record on both roads and the when file.
import json
import sys

out, stream_path, when = sys.argv[1:4]
lines = [json.dumps({"type": "meta", "schema": "tandrel.trace/1", "run": "r1"})]
lines += [json.dumps({"type": "step", "id": "s%d" % i, "seq": i}) for i in range(1, 300001)]
lines.append(json.dumps({"type": "end", "status": "passed"}))
text = "\n".join(lines) + "\n"
with open(out + "/run/trace.ndjson", "w") as disk:
    disk.write(text)
with open(stream_path, "w") as stream:
    stream.write(text)
with open(when, "w") as f:
    f.write("run\n")
