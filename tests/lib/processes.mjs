// The process tree below the app, read from /proc: where its web process is,
// and what the benchmarks measure.
import fs from "node:fs";

// Every process below `root` in the process tree.
export function descendants(root) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) {
      continue;
    }
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "latin1");
      // The command name may hold spaces and parentheses; fields follow the last ")".
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) {
        children.set(ppid, []);
      }
      children.get(ppid).push(Number(entry));
    } catch {
      // The process ended while we looked.
    }
  }
  const out = [];
  const walk = (pid) => {
    for (const child of children.get(pid) || []) {
      out.push(child);
      walk(child);
    }
  };
  walk(root);
  return out;
}

// The app's web processes (WebKitWebProcess, whose name the kernel cuts to 15
// characters), sandboxed or not.
export function webProcesses(appPid) {
  return descendants(appPid).filter((pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
}

// A line of /proc/PID/status, such as "Seccomp".
export function statusField(pid, name) {
  const line = fs
    .readFileSync(`/proc/${pid}/status`, "utf8")
    .split("\n")
    .find((l) => l.startsWith(`${name}:`));
  return line?.split(/\s+/)[1];
}
