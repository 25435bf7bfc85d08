# Writes one run by both roads the way a level-2 core does: the trace file
# first alone, then the stream too, lines split across writes and pauses,
# records on one road only, an end record on both; then the when file.
import json
import os
import sys
import time

out, stream_path, when, ready = sys.argv[1:5]

# The job follows once the ready file is there: what is written after it is new to the job.
for _ in range(6000):
    if os.path.exists(ready):
        break
    time.sleep(0.01)


def line(rec):
    return json.dumps(rec) + "\n"


meta = line({"type": "meta", "schema": "tandrel.trace/1", "run": "r1"})
journey = line({"type": "journey", "id": "j1"})
steps = [line({"type": "step", "id": "s%d" % i, "seq": i, "status": "passed"}) for i in range(1, 5)]
end = line({"type": "end", "status": "passed"})

with open(out + "/run/trace.ndjson", "a") as disk, open(stream_path, "a") as stream:
    def put(f, text, split=False):
        if split:
            half = len(text) // 2
            f.write(text[:half])
            f.flush()
            time.sleep(0.05)
            text = text[half:]
        f.write(text)
        f.flush()

    # The disk alone: delivered from the disk as it is read.
    put(disk, meta, split=True)
    put(disk, journey)
    time.sleep(0.4)
    # Now the stream too: it repeats what the disk gave and leads from here.
    put(stream, meta)
    put(stream, journey)
    put(stream, steps[0])
    put(disk, steps[0], split=True)
    put(disk, steps[1])  # the disk alone: left to the final pass
    time.sleep(0.1)
    put(stream, steps[2], split=True)  # the stream alone
    put(disk, steps[3])
    time.sleep(0.1)
    put(stream, steps[3])
    put(disk, end)
    put(stream, end)
    time.sleep(0.2)
with open(when, "w") as f:
    f.write("run\n")
