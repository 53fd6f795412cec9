// A small client of WebKit's remote inspector: evaluates expressions in the page.
export class Inspector {
  static async connect(port, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      try {
        const listing = await (await fetch(`http://127.0.0.1:${port}/`)).text();
        const m = listing.match(/socket\/(\d+)\/(\d+)\/WebPage/);
        if (m) return await new Inspector().open(`ws://127.0.0.1:${port}/${m[0]}`, deadline);
      } catch {
        // not listening yet
      }
      if (Date.now() > deadline) throw new Error('the remote inspector did not answer');
      await new Promise((r) => setTimeout(r, 200));
    }
  }

  open(url, deadline) {
    this.nextId = 1;
    this.waiting = new Map();
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.ws.close();
        reject(new Error('no page target'));
      }, deadline - Date.now());
      this.ws = new WebSocket(url);
      this.ws.onerror = (e) => reject(new Error(`inspector socket: ${e.message}`));
      this.ws.onmessage = (event) => {
        const msg = JSON.parse(event.data);
        if (msg.method === 'Target.targetCreated') {
          this.target = msg.params.targetInfo.targetId;
          clearTimeout(timer);
          resolve(this);
        } else if (msg.method === 'Target.dispatchMessageFromTarget') {
          const inner = JSON.parse(msg.params.message);
          const done = this.waiting.get(inner.id);
          if (done) {
            this.waiting.delete(inner.id);
            done(inner);
          }
        }
      };
    });
  }

  call(method, params, timeoutMs = 10_000) {
    const id = this.nextId++;
    const message = JSON.stringify({ id, method, params });
    return new Promise((resolve, reject) => {
      // A page that navigates away drops the call: give up rather than wait forever.
      const timer = setTimeout(() => {
        this.waiting.delete(id);
        reject(new Error(`${method}: no answer`));
      }, timeoutMs);
      this.waiting.set(id, (r) => {
        clearTimeout(timer);
        if (r.error) reject(new Error(r.error.message));
        else resolve(r.result);
      });
      this.ws.send(
        JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId: this.target, message } }),
      );
    });
  }

  // The value of a JavaScript expression in the page; a promise is awaited.
  async evaluate(expression, timeoutMs) {
    const r = await this.call('Runtime.evaluate', { expression, returnByValue: false }, timeoutMs);
    if (r.wasThrown) throw new Error(`page threw: ${r.result.description}`);
    if (r.result.subtype === 'promise' || r.result.className === 'Promise') {
      const p = await this.call('Runtime.awaitPromise', { promiseObjectId: r.result.objectId, returnByValue: true }, timeoutMs);
      if (p.wasThrown) throw new Error(`page rejected: ${p.result.description}`);
      return p.result.value;
    }
    if (r.result.objectId) {
      const v = await this.call('Runtime.callFunctionOn', {
        objectId: r.result.objectId,
        functionDeclaration: 'function () { return this; }',
        returnByValue: true,
      });
      return v.result.value;
    }
    return r.result.value;
  }

  close() {
    this.ws.close();
  }
}
