// A scripted stand-in for the desktop shell's bridge (`window.__corvale`): it answers
// commands from a script, rejects the way the core does (a {message, needs_api_key} object
// or plain text), records every call and emits events. The same function serves the unit
// tests (called directly) and the browser tests (its source is injected before the page
// loads), so it must stay self-contained: no imports, no outside names.
//
// script: {
//   replies:    { cmd: value }                          resolve with a copy of value
//   rejections: { cmd: value }                          reject with a copy of value
//   sequences:  { cmd: [{reply} | {reject}, ...] }      one step per call; the last repeats
//   delays:     { cmd: milliseconds }
//   keyed:      { cmd: { arg, replies: { value: reply }, rejections: { value: error },
//                        delays: { value: milliseconds } } }
//               answers by the value of one argument (a probe per address); a value it does
//               not list falls through to the rest of the script
//   handlers:   { cmd: (args, core) => value }          unit tests only (functions)
//   held:       [cmd, ...]                              calls wait, in order, until the test
//               answers one with release(cmd, {reply} | {reject}) (a long job, such as an
//               install that emits progress while it runs)
// }
// An unscripted command rejects with plain text, as the shell does for an unknown command.
export function createFakeCore(script) {
  const s = script || {};
  const copy = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const listeners = new Map();
  const core = {
    calls: [],
    replies: Object.assign({}, s.replies),
    rejections: Object.assign({}, s.rejections),
    sequences: Object.assign({}, s.sequences),
    delays: Object.assign({}, s.delays),
    keyed: Object.assign({}, s.keyed),
    handlers: Object.assign({}, s.handlers),
    held: (s.held || []).slice(),
    waiting: {},
    invoke(cmd, args) {
      core.calls.push({ cmd, args: copy(args) });
      const keyed = core.keyed[cmd];
      const value = keyed && args ? String(args[keyed.arg]) : undefined;
      const keyedDelay = keyed && keyed.delays && value in keyed.delays ? keyed.delays[value] : undefined;
      const delay = keyedDelay !== undefined ? keyedDelay : core.delays[cmd] || 0;
      return new Promise((resolve, reject) => {
        if (core.held.indexOf(cmd) >= 0) {
          (core.waiting[cmd] = core.waiting[cmd] || []).push({ resolve, reject });
          return;
        }
        const answer = () => {
          try {
            const seq = core.sequences[cmd];
            if (keyed && keyed.rejections && value in keyed.rejections) {
              reject(copy(keyed.rejections[value]));
            } else if (keyed && keyed.replies && value in keyed.replies) {
              resolve(copy(keyed.replies[value]));
            } else if (seq && seq.length > 0) {
              const step = seq.length > 1 ? seq.shift() : seq[0];
              if ('reject' in step) reject(copy(step.reject));
              else resolve(copy(step.reply));
            } else if (cmd in core.handlers) {
              Promise.resolve(core.handlers[cmd](args, core)).then(resolve, reject);
            } else if (cmd in core.rejections) {
              reject(copy(core.rejections[cmd]));
            } else if (cmd in core.replies) {
              resolve(copy(core.replies[cmd]));
            } else {
              reject('unknown command `' + cmd + '`');
            }
          } catch (e) {
            reject(String(e));
          }
        };
        setTimeout(answer, delay);
      });
    },
    release(cmd, step) {
      const queue = core.waiting[cmd] || [];
      const call = queue.shift();
      if (!call) return false;
      if ('reject' in step) call.reject(copy(step.reject));
      else call.resolve(copy(step.reply));
      return true;
    },
    waitingCount(cmd) {
      return (core.waiting[cmd] || []).length;
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const set = listeners.get(event);
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => set.delete(entry);
    },
    emit(event, payload) {
      const set = listeners.get(event);
      if (set) for (const h of [...set]) h(copy(payload === undefined ? null : payload));
    },
    listenerCount(event) {
      return listeners.has(event) ? listeners.get(event).size : 0;
    },
    callsOf(cmd) {
      return core.calls.filter((c) => c.cmd === cmd);
    },
  };
  return core;
}
