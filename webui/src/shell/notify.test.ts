import { describe, expect, it } from 'vitest';
import { showDesktopNotification } from './notify';

describe('desktop notification client', () => {
  it('posts the title and body as JSON to the shell', async () => {
    const calls: [string, RequestInit][] = [];
    await showDesktopNotification('Pay rent', 'Today, 10:00 · in «Home»', async (url, init) => {
      calls.push([String(url), init!]);
      return new Response(null, { status: 204 });
    });
    expect(calls).toHaveLength(1);
    const [url, init] = calls[0]!;
    expect([url, init.method, (init.headers as Record<string, string>)['content-type']]).toEqual([
      '/_shell/notify',
      'POST',
      'application/json',
    ]);
    expect(JSON.parse(init.body as string)).toEqual({ title: 'Pay rent', body: 'Today, 10:00 · in «Home»' });
  });

  it('swallows refusals and network failures', async () => {
    await expect(showDesktopNotification('t', 'b', async () => new Response(null, { status: 400 }))).resolves.toBeUndefined();
    await expect(
      showDesktopNotification('t', 'b', async () => {
        throw new TypeError('Failed to fetch');
      }),
    ).resolves.toBeUndefined();
  });
});
