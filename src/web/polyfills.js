/* Copyright 2025 Quellin PDF contributors. Licensed under the Apache License, Version 2.0. */

// Built-ins that pdf.js uses but that older WebKit web views lack. This file runs twice: as a
// classic script in the page head, before any module, and, copied verbatim by the engine build,
// as the first statement of the worker module, because a worker does not see the page's globals.
// Every API is installed only when its guard finds it missing, so a newer engine keeps its native
// functions and running the file a second time changes nothing.
(function () {
  "use strict";

  // Installs like the built-ins themselves: writable, configurable, not enumerable.
  function def(target, name, value) {
    Object.defineProperty(target, name, {
      value,
      writable: true,
      configurable: true,
      enumerable: false,
    });
  }

  function missing(target, name) {
    return typeof target[name] !== "function";
  }

  if (missing(Promise, "withResolvers")) {
    def(Promise, "withResolvers", function withResolvers() {
      let resolve, reject;
      const promise = new Promise((res, rej) => {
        resolve = res;
        reject = rej;
      });
      return { promise, resolve, reject };
    });
  }

  if (missing(Promise, "try")) {
    def(Promise, "try", function (callback, ...args) {
      // The executor runs synchronously, and a throw inside it rejects the promise.
      return new Promise((resolve) => {
        resolve(callback(...args));
      });
    });
  }

  if (typeof URL !== "undefined" && missing(URL, "parse")) {
    def(URL, "parse", function parse(url, base) {
      try {
        return new URL(url, base);
      } catch {
        return null;
      }
    });
  }

  function getOrInsert(key, value) {
    if (!this.has(key)) {
      this.set(key, value);
    }
    return this.get(key);
  }
  function getOrInsertComputed(key, callbackFn) {
    if (!this.has(key)) {
      this.set(key, callbackFn(key));
    }
    return this.get(key);
  }
  for (const MapType of [Map, WeakMap]) {
    if (missing(MapType.prototype, "getOrInsert")) {
      def(MapType.prototype, "getOrInsert", getOrInsert);
    }
    if (missing(MapType.prototype, "getOrInsertComputed")) {
      def(MapType.prototype, "getOrInsertComputed", getOrInsertComputed);
    }
  }

  if (missing(Set.prototype, "intersection")) {
    def(Set.prototype, "intersection", function intersection(other) {
      const result = new Set();
      for (const value of this) {
        if (other.has(value)) {
          result.add(value);
        }
      }
      return result;
    });
  }

  if (missing(Uint8Array.prototype, "toBase64")) {
    def(Uint8Array.prototype, "toBase64", function toBase64(options) {
      // Chunks keep String.fromCharCode below the engine's argument-count limit.
      let binary = "";
      for (let i = 0; i < this.length; i += 0x8000) {
        binary += String.fromCharCode.apply(null, this.subarray(i, i + 0x8000));
      }
      let encoded = btoa(binary);
      if (options && options.alphabet === "base64url") {
        encoded = encoded.replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
      }
      return encoded;
    });
  }

  if (missing(Uint8Array, "fromBase64")) {
    def(Uint8Array, "fromBase64", function fromBase64(string, options) {
      if (typeof string !== "string") {
        throw new TypeError("expected input to be a string");
      }
      if (options && options.alphabet === "base64url") {
        string = string.replace(/-/g, "+").replace(/_/g, "/");
      }
      const binary = atob(string);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) {
        bytes[i] = binary.charCodeAt(i);
      }
      return bytes;
    });
  }

  if (missing(Uint8Array.prototype, "toHex")) {
    def(Uint8Array.prototype, "toHex", function toHex() {
      let hex = "";
      for (let i = 0; i < this.length; i++) {
        hex += this[i].toString(16).padStart(2, "0");
      }
      return hex;
    });
  }

  if (missing(Uint8Array, "fromHex")) {
    def(Uint8Array, "fromHex", function fromHex(string) {
      if (typeof string !== "string") {
        throw new TypeError("expected input to be a string");
      }
      // The length is checked before any digit is read.
      if (string.length % 2 !== 0) {
        throw new SyntaxError("string should be an even number of characters");
      }
      const bytes = new Uint8Array(string.length / 2);
      for (let i = 0; i < string.length; i += 2) {
        const pair = string.slice(i, i + 2);
        // parseInt alone would accept "1g" or " f"; only two real hex digits make a byte.
        if (!/^[0-9a-fA-F]{2}$/.test(pair)) {
          throw new SyntaxError("invalid hex digit");
        }
        bytes[i / 2] = parseInt(pair, 16);
      }
      return bytes;
    });
  }

  if (missing(Math, "sumPrecise")) {
    def(Math, "sumPrecise", function sumPrecise(numbers) {
      // Neumaier's compensated summation: the compensation keeps the low-order bits that
      // plain addition loses, so 1e20 + 1 - 1e20 gives 1 instead of 0.
      let sum = 0;
      let compensation = 0;
      for (const value of numbers) {
        const t = sum + value;
        if (Math.abs(sum) >= Math.abs(value)) {
          compensation += sum - t + value;
        } else {
          compensation += value - t + sum;
        }
        sum = t;
      }
      return sum + compensation;
    });
  }

  if (typeof AbortSignal !== "undefined" && missing(AbortSignal, "any")) {
    def(AbortSignal, "any", function any(signals) {
      const controller = new AbortController();
      for (const signal of signals) {
        if (signal.aborted) {
          controller.abort(signal.reason);
          break;
        }
        // The listener goes away as soon as the combined signal aborts, so long-lived input
        // signals do not keep every combined signal alive.
        signal.addEventListener("abort", () => controller.abort(signal.reason), {
          once: true,
          signal: controller.signal,
        });
      }
      return controller.signal;
    });
  }

  function bytes() {
    return this.arrayBuffer().then((buffer) => new Uint8Array(buffer));
  }
  if (typeof Response !== "undefined" && missing(Response.prototype, "bytes")) {
    def(Response.prototype, "bytes", bytes);
  }
  if (typeof Blob !== "undefined" && missing(Blob.prototype, "bytes")) {
    def(Blob.prototype, "bytes", bytes);
  }

  // The prototype that every built-in iterator (array, map, set, generator) inherits from.
  const IteratorPrototype = Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]()));
  if (missing(IteratorPrototype, "map")) {
    // The lazy helpers are generator functions: the generator objects they return inherit these
    // helpers again, so chained calls work, and for...of closes the source when a consumer stops.
    def(IteratorPrototype, "map", function* map(callback) {
      let index = 0;
      for (const value of this) {
        yield callback(value, index++);
      }
    });
    def(IteratorPrototype, "filter", function* filter(predicate) {
      let index = 0;
      for (const value of this) {
        if (predicate(value, index++)) {
          yield value;
        }
      }
    });
    def(IteratorPrototype, "flatMap", function* flatMap(callback) {
      let index = 0;
      for (const value of this) {
        yield* callback(value, index++);
      }
    });
    def(IteratorPrototype, "take", function* take(limit) {
      if (!(limit > 0)) {
        return;
      }
      let count = 0;
      for (const value of this) {
        yield value;
        // Stop right after the last wanted value instead of pulling one more from the source.
        if (++count >= limit) {
          return;
        }
      }
    });
    def(IteratorPrototype, "drop", function* drop(limit) {
      let skipped = 0;
      for (const value of this) {
        if (skipped < limit) {
          skipped++;
          continue;
        }
        yield value;
      }
    });
    def(IteratorPrototype, "some", function some(predicate) {
      let index = 0;
      for (const value of this) {
        if (predicate(value, index++)) {
          return true;
        }
      }
      return false;
    });
    def(IteratorPrototype, "every", function every(predicate) {
      let index = 0;
      for (const value of this) {
        if (!predicate(value, index++)) {
          return false;
        }
      }
      return true;
    });
    def(IteratorPrototype, "find", function find(predicate) {
      let index = 0;
      for (const value of this) {
        if (predicate(value, index++)) {
          return value;
        }
      }
      return undefined;
    });
    def(IteratorPrototype, "forEach", function forEach(callback) {
      let index = 0;
      for (const value of this) {
        callback(value, index++);
      }
    });
    def(IteratorPrototype, "reduce", function reduce(reducer, ...initial) {
      let started = initial.length > 0;
      let accumulator = initial[0];
      let index = 0;
      for (const value of this) {
        if (started) {
          accumulator = reducer(accumulator, value, index);
        } else {
          accumulator = value;
          started = true;
        }
        index++;
      }
      if (!started) {
        throw new TypeError("reduce of empty iterator with no initial value");
      }
      return accumulator;
    });
    def(IteratorPrototype, "toArray", function toArray() {
      const result = [];
      for (const value of this) {
        result.push(value);
      }
      return result;
    });
  }

  if (typeof ReadableStream !== "undefined") {
    // `values` and the async-iterator method are one function, as in the Streams standard.
    const values = function values(options) {
      const preventCancel = !!(options && options.preventCancel);
      const reader = this.getReader();
      return {
        next() {
          return reader.read().then(
            (result) => {
              if (result.done) {
                reader.releaseLock();
              }
              return result;
            },
            (error) => {
              reader.releaseLock();
              throw error;
            },
          );
        },
        // Runs when a for-await loop is left early (break, return or throw).
        return(value) {
          if (preventCancel) {
            reader.releaseLock();
            return Promise.resolve({ done: true, value });
          }
          const cancelled = reader.cancel(value);
          reader.releaseLock();
          return cancelled.then(() => ({ done: true, value }));
        },
        [Symbol.asyncIterator]() {
          return this;
        },
      };
    };
    if (missing(ReadableStream.prototype, Symbol.asyncIterator)) {
      def(ReadableStream.prototype, Symbol.asyncIterator, values);
    }
    if (missing(ReadableStream.prototype, "values")) {
      def(ReadableStream.prototype, "values", values);
    }
  }
})();
