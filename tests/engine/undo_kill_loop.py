#!/usr/bin/env python3
"""Kills in-place runs of cindral-cli at random moments, undoes each, and checks that every file
holds exactly its bytes, mode and modification time from before the run, and that no temporary
file of the program is left. Not part of ctest (it takes minutes):

    tests/engine/undo_kill_loop.py build/app/cindral-cli [kills] [interrupts]
"""
import hashlib, os, random, shutil, signal, subprocess, sys, tempfile, time

cli = os.path.abspath(sys.argv[1])
kills = int(sys.argv[2]) if len(sys.argv) > 2 else 300
interrupts = int(sys.argv[3]) if len(sys.argv) > 3 else 100

root = tempfile.mkdtemp(prefix="cindral-kill-")
data, state = os.path.join(root, "data"), os.path.join(root, "state")
os.makedirs(os.path.join(data, "sub"))
rng = random.Random(21)
for i in range(200):
    path = os.path.join(data, "sub" if i % 5 == 0 else "", "f%03d.csv" % i)
    size = rng.choice([0, 10, 300, 5000, 70000, 300000])
    with open(path, "wb") as f:
        f.write(bytes(rng.choice(b"ab,\"\n 1") for _ in range(size)))
    os.chmod(path, rng.choice([0o644, 0o600, 0o755, 0o444, 0o640]))

def snapshot():
    found = {}
    for folder, _, names in os.walk(data):
        for name in names:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            with open(path, "rb") as f:
                digest = hashlib.sha1(f.read()).hexdigest()
            found[os.path.relpath(path, data)] = (digest, st.st_mode, st.st_mtime_ns)
    return found

before = snapshot()
env = dict(os.environ, XDG_STATE_HOME=state)
args = [cli, "--remove", "commas", "--output-folder", data, data]

# How long a whole run takes, to kill within it.
start = time.monotonic()
subprocess.run(args, env=env, check=True, stderr=subprocess.DEVNULL)
length = time.monotonic() - start
subprocess.run([cli, "--undo-last-run"], env=env, check=True, stdout=subprocess.DEVNULL)
assert snapshot() == before, "a whole run and its undo did not give the files back"

failures = 0
statuses = {}
trials = [(signal.SIGKILL, 0)] * kills + [(signal.SIGINT, 130)] * interrupts
for n, (sig, expected) in enumerate(trials):
    run = subprocess.Popen(args, env=env, stderr=subprocess.DEVNULL)
    time.sleep(rng.uniform(0, length))
    run.send_signal(sig)
    status = run.wait()
    if status == -signal.SIGINT and snapshot() != before:
        problems_early = "killed by SIGINT after it changed files"
    else:
        problems_early = None
    statuses[status] = statuses.get(status, 0) + 1
    undo = subprocess.run([cli, "--undo-last-run"], env=env, capture_output=True)
    after = snapshot()
    problems = []
    # SIGINT before the handler is in place (at start-up) ends the process before it writes.
    if sig == signal.SIGINT and status not in (130, 0, -signal.SIGINT):
        problems.append("run exit status %d" % status)
    if problems_early:
        problems.append(problems_early)
    if undo.returncode != 0:
        problems.append("undo exit %d: %s" % (undo.returncode, undo.stderr.decode().strip()))
    left = [name for name in after if ".cindral-" in name]
    if left:
        problems.append("temporary files left: %s" % left)
    changed = [name for name in before if after.get(name) != before[name]]
    if changed:
        problems.append("%d files not as before: %s" % (len(changed), changed[:5]))
    if problems:
        failures += 1
        print("trial %d (%s, exit %d): %s" % (n, signal.Signals(sig).name, status, "; ".join(problems)))
        shutil.rmtree(data)
        sys.exit(1)
print("%d SIGKILL and %d SIGINT trials over 200 files (a whole run %.2f s): %d failed; "
      "exit statuses %s" % (kills, interrupts, length, failures, statuses))
shutil.rmtree(root)
