// A device's network to the service, with faults: its connections can be cut (everything open
// dies and new connections are refused for a while), and an upload's answer can be lost after
// the service has applied it. The notes listener is forwarded request by request (so that an
// answer can be dropped), the sync listener byte for byte (its TLS ends at the service).
import http from 'node:http';
import net from 'node:net';
import type { AddressInfo } from 'node:net';

export interface Upstream {
  notes: string;
  sync: string;
}

function listen(server: net.Server): Promise<number> {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve((server.address() as AddressInfo).port)));
}

export class DeviceNetwork {
  notes = '';
  sync = '';
  cuts = 0;
  answersLost = 0;
  uploads = 0;
  /** Decides, per upload that the service answered, whether the answer is lost. */
  loseAnswer: () => boolean = () => false;
  lostAnswerCutMs: () => number = () => 0;
  private cutUntil = 0;
  private readonly sockets = new Set<net.Socket>();
  private readonly notesServer: http.Server;
  private readonly syncServer: net.Server;

  constructor(private readonly upstream: () => Upstream) {
    this.notesServer = http.createServer((req, res) => this.forward(req, res));
    this.notesServer.on('connection', (socket) => this.admit(socket));
    this.syncServer = net.createServer((socket) => this.pipe(socket));
  }

  async start(): Promise<void> {
    this.notes = `http://127.0.0.1:${await listen(this.notesServer)}`;
    this.sync = `https://127.0.0.1:${await listen(this.syncServer)}`;
  }

  get down(): boolean {
    return Date.now() < this.cutUntil;
  }

  /** Drops every open connection and refuses new ones for `ms`. */
  cut(ms: number): void {
    this.cuts += 1;
    this.cutUntil = Math.max(this.cutUntil, Date.now() + ms);
    for (const s of this.sockets) s.destroy();
  }

  heal(): void {
    this.cutUntil = 0;
  }

  private admit(socket: net.Socket): boolean {
    if (this.down) {
      socket.destroy();
      return false;
    }
    this.sockets.add(socket);
    socket.on('close', () => this.sockets.delete(socket));
    socket.on('error', () => socket.destroy());
    return true;
  }

  private forward(req: http.IncomingMessage, res: http.ServerResponse): void {
    const target = new URL(req.url ?? '/', this.upstream().notes);
    const upload = req.method === 'POST' && target.pathname === '/api/sync/upload';
    const out = http.request(target, { method: req.method, headers: req.headers }, (answer) => {
      const chunks: Buffer[] = [];
      answer.on('data', (c: Buffer) => chunks.push(c));
      answer.on('end', () => {
        if (upload) this.uploads += 1;
        if (upload && answer.statusCode === 200 && this.loseAnswer()) {
          // As when the network drops right after the service committed: the device hears
          // nothing and stays cut off for a while, while the other device goes on.
          this.answersLost += 1;
          res.socket?.destroy();
          this.cut(this.lostAnswerCutMs());
          this.cuts -= 1;
          return;
        }
        res.writeHead(answer.statusCode ?? 502, answer.headers);
        res.end(Buffer.concat(chunks));
      });
      answer.on('error', () => res.socket?.destroy());
    });
    out.on('error', () => res.socket?.destroy());
    req.pipe(out);
  }

  private pipe(client: net.Socket): void {
    if (!this.admit(client)) return;
    const { port } = new URL(this.upstream().sync);
    const server = net.connect(Number(port), '127.0.0.1');
    this.sockets.add(server);
    server.on('close', () => {
      this.sockets.delete(server);
      client.destroy();
    });
    server.on('error', () => server.destroy());
    client.on('close', () => server.destroy());
    client.pipe(server).pipe(client);
  }

  async close(): Promise<void> {
    for (const s of this.sockets) s.destroy();
    await Promise.all([
      new Promise<void>((resolve) => this.notesServer.close(() => resolve())),
      new Promise<void>((resolve) => this.syncServer.close(() => resolve())),
    ]);
  }
}
