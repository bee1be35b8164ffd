/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// src/web/polyfills.js, run in fresh script contexts: one where every API it supplies has been
// removed (so its own implementations are exercised), and one with Node's native APIs.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, test } from "node:test";
import vm from "node:vm";

const SOURCE = fs.readFileSync(
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../src/web/polyfills.js"),
  "utf8",
);

// Every property the script may install: [owner expression, property name].
const ITERATOR_PROTOTYPE = "Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]()))";
const ITERATOR_HELPERS = [
  "map",
  "filter",
  "flatMap",
  "take",
  "drop",
  "some",
  "every",
  "find",
  "forEach",
  "reduce",
  "toArray",
];
const APIS = [
  ["Promise", "withResolvers"],
  ["Promise", "try"],
  ["URL", "parse"],
  ["Map.prototype", "getOrInsert"],
  ["Map.prototype", "getOrInsertComputed"],
  ["WeakMap.prototype", "getOrInsert"],
  ["WeakMap.prototype", "getOrInsertComputed"],
  ["Set.prototype", "intersection"],
  ["Uint8Array.prototype", "toBase64"],
  ["Uint8Array", "fromBase64"],
  ["Uint8Array.prototype", "toHex"],
  ["Uint8Array", "fromHex"],
  ["Math", "sumPrecise"],
  ["AbortSignal", "any"],
  ["Response.prototype", "bytes"],
  ["Blob.prototype", "bytes"],
  ...ITERATOR_HELPERS.map((name) => [ITERATOR_PROTOTYPE, name]),
  ["ReadableStream.prototype", "values"],
  ["ReadableStream.prototype", "Symbol.asyncIterator"],
];

/** A subclass of a web global whose listed members read as missing, for a fresh context. */
function without(Base, { statics = [], members = [] }) {
  const Stripped = class extends Base {};
  const hide = (target, name) =>
    Object.defineProperty(target, name, { value: undefined, writable: true, configurable: true });
  statics.forEach((name) => hide(Stripped, name));
  members.forEach((name) => hide(Stripped.prototype, name));
  return Stripped;
}

/**
 * A fresh context with the web globals the script expects. With `strip`, every API the script
 * supplies is missing before it runs.
 */
function makeContext({ strip }) {
  const globals = { atob, btoa, AbortController, URL, AbortSignal, Response, Blob, ReadableStream };
  if (strip) {
    Object.assign(globals, {
      URL: without(URL, { statics: ["parse"] }),
      AbortSignal: without(AbortSignal, { statics: ["any"] }),
      Response: without(Response, { members: ["bytes"] }),
      Blob: without(Blob, { members: ["bytes"] }),
      ReadableStream: without(ReadableStream, { members: ["values", Symbol.asyncIterator] }),
    });
  }
  const context = vm.createContext(globals);
  if (strip) {
    // The web globals above already hide their members; deleting would uncover the native ones.
    const webGlobal = /^(URL|AbortSignal|Response|Blob|ReadableStream)\b/;
    for (const [owner, name] of APIS.filter(([owner]) => !webGlobal.test(owner))) {
      vm.runInContext(
        `delete (${owner})[${name.startsWith("Symbol.") ? name : JSON.stringify(name)}]`,
        context,
      );
    }
  }
  return context;
}

function descriptors(context) {
  return APIS.map(([owner, name]) => {
    const key = name.startsWith("Symbol.") ? name : JSON.stringify(name);
    return vm.runInContext(`Object.getOwnPropertyDescriptor(${owner}, ${key})`, context);
  });
}

describe("installation", () => {
  test("every API is installed where missing, like a built-in, and a second run changes nothing", () => {
    const context = makeContext({ strip: true });
    const globalsBefore = vm.runInContext("Object.getOwnPropertyNames(globalThis).join()", context);
    vm.runInContext(SOURCE, context);
    const first = descriptors(context);
    first.forEach((descriptor, i) => {
      const label = APIS[i].join(" ");
      assert.equal(typeof descriptor?.value, "function", `${label} is installed`);
      assert.equal(descriptor.writable, true, label);
      assert.equal(descriptor.configurable, true, label);
      assert.equal(descriptor.enumerable, false, label);
    });
    assert.equal(
      vm.runInContext("Object.getOwnPropertyNames(globalThis).join()", context),
      globalsBefore,
      "no globals are left behind",
    );
    vm.runInContext(SOURCE, context);
    descriptors(context).forEach((descriptor, i) =>
      assert.equal(descriptor.value, first[i].value, `${APIS[i].join(" ")} is unchanged`),
    );
    // values and the async-iterator method are one function.
    assert.equal(first.at(-1).value, first.at(-2).value);
  });

  test("native functions are not replaced", () => {
    const context = makeContext({ strip: false });
    const before = descriptors(context);
    assert.ok(before.filter(Boolean).length >= 10, "the host has most APIs natively");
    vm.runInContext(SOURCE, context);
    descriptors(context).forEach((descriptor, i) => {
      if (before[i]) {
        assert.equal(descriptor.value, before[i].value, `${APIS[i].join(" ")} stays native`);
      }
    });
  });
});

describe("behaviour of the supplied APIs", () => {
  const context = makeContext({ strip: true });
  vm.runInContext(SOURCE, context);
  const run = (code) => vm.runInContext(code, context);
  /** Runs an expression in the context and returns its value as JSON-compatible data. */
  const json = (code) => JSON.parse(run(`JSON.stringify(${code})`));

  test("Promise.withResolvers and Promise.try", async () => {
    assert.equal(
      await run("(() => { const r = Promise.withResolvers(); r.resolve(7); return r.promise; })()"),
      7,
    );
    assert.equal(
      await run(
        "(() => { const r = Promise.withResolvers(); r.reject(8); return r.promise.catch(e => -e); })()",
      ),
      -8,
    );
    assert.equal(await run("Promise.try((a, b) => a + b, 2, 3)"), 5);
    await assert.rejects(run("Promise.try(() => { throw new Error('sync'); })"), /sync/);
  });

  test("URL.parse", () => {
    assert.equal(
      run("URL.parse('b/c', 'https://example.com/a/').href"),
      "https://example.com/a/b/c",
    );
    assert.equal(run("URL.parse('no scheme')"), null);
    assert.equal(run("URL.parse('/x', 'not a base')"), null);
  });

  test("getOrInsert and getOrInsertComputed on maps and weak maps", () => {
    for (const type of ["Map", "WeakMap"]) {
      assert.deepEqual(
        json(`(() => {
          const key = {}, calls = [];
          const map = new ${type}([[key, 1]]);
          const other = {};
          return [
            map.getOrInsert(key, 2), map.getOrInsert(other, 3), map.get(other),
            map.getOrInsertComputed(key, k => calls.push(k) && 4),
            map.getOrInsertComputed({}, k => (calls.push(k), 5)),
            calls.length,
          ];
        })()`),
        [1, 3, 3, 1, 5, 1],
        type,
      );
    }
    // The callback receives the key.
    assert.equal(run("new Map().getOrInsertComputed('k', key => key + '!')"), "k!");
  });

  test("Set.prototype.intersection keeps this set's order and asks the other's has", () => {
    assert.deepEqual(json("[...new Set([3, 1, 2, 4]).intersection(new Set([2, 3, 9]))]"), [3, 2]);
    assert.deepEqual(json("[...new Set([1, 2, 3]).intersection({ has: v => v !== 2 })]"), [1, 3]);
  });

  test("Base64 and hexadecimal conversions", () => {
    assert.equal(run("new Uint8Array([251, 255, 191]).toBase64()"), "+/+/");
    assert.equal(run("new Uint8Array([251, 255]).toBase64()"), "+/8=");
    assert.equal(run("new Uint8Array([251, 255]).toBase64({ alphabet: 'base64url' })"), "-_8");
    assert.deepEqual(
      json("[...Uint8Array.fromBase64('-_8', { alphabet: 'base64url' })]"),
      [251, 255],
    );
    assert.deepEqual(json("[...Uint8Array.fromBase64('+/8=')]"), [251, 255]);
    assert.throws(
      () => run("Uint8Array.fromBase64('*')"),
      (error) => error.name === "InvalidCharacterError",
    );
    // Larger than one chunk of 32768 bytes.
    const big = Buffer.alloc(100_000).map((_, i) => (i * 7) % 256);
    context.big = new Uint8Array(big);
    assert.equal(run("new Uint8Array(big).toBase64()"), big.toString("base64"));
    assert.ok(
      Buffer.from(run("Uint8Array.fromBase64(new Uint8Array(big).toBase64())")).equals(big),
    );

    assert.equal(run("new Uint8Array([0, 15, 16, 255]).toHex()"), "000f10ff");
    assert.deepEqual(json("[...Uint8Array.fromHex('0fA0ff')]"), [15, 160, 255]);
    const syntaxError = (message) => (error) =>
      error.name === "SyntaxError" && error.message === message;
    // The length is checked before any digit: "zzz" reports the length.
    assert.throws(
      () => run("Uint8Array.fromHex('zzz')"),
      syntaxError("string should be an even number of characters"),
    );
    assert.throws(
      () => run("Uint8Array.fromHex('abc')"),
      syntaxError("string should be an even number of characters"),
    );
    for (const bad of ["zz", "0g", "1 "]) {
      assert.throws(
        () => run(`Uint8Array.fromHex('${bad}')`),
        syntaxError("invalid hex digit"),
        bad,
      );
    }
  });

  test("Math.sumPrecise", () => {
    assert.equal(run("Math.sumPrecise([1e20, 1, -1e20])"), 1);
    assert.equal(1e20 + 1 - 1e20, 0, "plain addition loses the 1");
    assert.equal(run("Math.sumPrecise([])"), 0);
    assert.equal(run("Math.sumPrecise([0.1, 0.2, 0.3])"), 0.6);
    assert.equal(run("Math.sumPrecise(new Set([1, 2, 3]).values())"), 6);
  });

  test("AbortSignal.any", () => {
    assert.deepEqual(
      json(`(() => {
        const a = new AbortController(), b = new AbortController();
        b.abort('b first');
        const combined = AbortSignal.any([a.signal, b.signal]);
        return [combined.aborted, combined.reason];
      })()`),
      [true, "b first"],
    );
    assert.deepEqual(
      json(`(() => {
        const a = new AbortController(), b = new AbortController();
        const combined = AbortSignal.any([a.signal, b.signal]);
        const before = combined.aborted;
        b.abort('from b');
        a.abort('from a');
        return [before, combined.aborted, combined.reason];
      })()`),
      [false, true, "from b"],
    );
  });

  test("bytes() of Response and Blob", async () => {
    const fromResponse = await run("new Response('abc').bytes()");
    const fromBlob = await run("new Blob(['xyz']).bytes()");
    assert.ok(run("x => x instanceof Uint8Array")(fromResponse));
    assert.deepEqual([...fromResponse], [97, 98, 99]);
    assert.deepEqual([...fromBlob], [120, 121, 122]);
  });

  test("lazy iterator helpers chain on every kind of built-in iterator", () => {
    assert.deepEqual(
      json("[1, 2, 3, 4].values().map((v, i) => v * 10 + i).filter((v, i) => i !== 1).toArray()"),
      [10, 32, 43],
    );
    assert.deepEqual(json("new Set([1, 2]).values().flatMap(v => [v, v]).toArray()"), [1, 1, 2, 2]);
    assert.deepEqual(json("new Map([[1, 'a']]).entries().map(([k, v]) => v + k).toArray()"), [
      "a1",
    ]);
    assert.deepEqual(json("[1, 2, 3].values().drop(1).take(1).toArray()"), [2]);
    const cases = [
      ["take(0)", []],
      ["take(-1)", []],
      ["take(2)", [1, 2]],
      ["drop(5)", []],
      ["drop(0)", [1, 2, 3]],
    ];
    for (const [call, expected] of cases) {
      assert.deepEqual(json(`[1, 2, 3].values().${call}.toArray()`), expected, call);
    }
    // take stops right after the last wanted value and closes the source.
    assert.deepEqual(
      json(`(() => {
        const log = [];
        function* source() { try { for (let i = 1; ; i++) { log.push('pull ' + i); yield i; } } finally { log.push('closed'); } }
        const taken = source().take(2).toArray();
        return [taken, log];
      })()`),
      [
        [1, 2],
        ["pull 1", "pull 2", "closed"],
      ],
    );
  });

  test("consuming iterator helpers", () => {
    assert.deepEqual(
      json(`(() => {
        const it = () => [5, 6, 7].values();
        const seen = [];
        it().forEach((v, i) => seen.push([v, i]));
        return [
          it().some((v, i) => i === 2), it().some(v => v > 9),
          it().every(v => v > 4), it().every((v, i) => i < 2),
          it().find(v => v > 5), it().find(v => v > 9) === undefined,
          it().reduce((acc, v, i) => acc + v * i), it().reduce((acc, v, i) => acc + i, 100),
          seen,
        ];
      })()`),
      [
        true,
        false,
        true,
        false,
        6,
        true,
        5 + 6 * 1 + 7 * 2,
        103,
        [
          [5, 0],
          [6, 1],
          [7, 2],
        ],
      ],
    );
    assert.throws(
      () => run("[].values().reduce((a, b) => a + b)"),
      (error) =>
        error.name === "TypeError" &&
        error.message === "reduce of empty iterator with no initial value",
    );
    assert.equal(run("[].values().reduce((a, b) => a + b, 'init')"), "init");
    // An early answer closes the source.
    assert.equal(
      run(`(() => {
        let closed = false;
        function* source() { try { yield 1; yield 2; } finally { closed = true; } }
        source().some(v => v === 1);
        return closed;
      })()`),
      true,
    );
  });

  test("async iteration of ReadableStream", async () => {
    const result = await run(`(async () => {
      const log = [];
      const make = () => new ReadableStream({
        start(controller) { ['a', 'b', 'c'].forEach(chunk => controller.enqueue(chunk)); controller.close(); },
      });
      const all = [];
      const whole = make();
      for await (const chunk of whole) { all.push(chunk); }
      log.push(['whole', all, whole.locked]);

      let cancelled = null;
      const endless = new ReadableStream({
        pull(controller) { controller.enqueue('x'); },
        cancel(reason) { cancelled = String(reason); },
      });
      for await (const chunk of endless) { break; }
      log.push(['break', cancelled, endless.locked]);

      cancelled = null;
      const kept = new ReadableStream({
        pull(controller) { controller.enqueue('y'); },
        cancel() { cancelled = 'cancelled'; },
      });
      for await (const chunk of kept.values({ preventCancel: true })) { break; }
      log.push(['preventCancel', cancelled, kept.locked]);

      const failing = new ReadableStream({ pull() { throw new Error('read failed'); } });
      try { for await (const chunk of failing) { } } catch (error) { log.push(['error', error.message, failing.locked]); }
      return JSON.stringify(log);
    })()`);
    assert.deepEqual(JSON.parse(result), [
      ["whole", ["a", "b", "c"], false],
      ["break", "undefined", false],
      ["preventCancel", null, false],
      ["error", "read failed", false],
    ]);
  });
});
