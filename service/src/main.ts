import { configFromEnv } from './config.js';
import { startService } from './service.js';

let service;
let config;
try {
  config = configFromEnv(process.env);
  service = await startService(config);
} catch (err) {
  console.error(`[service] could not start: ${err instanceof Error ? err.message : String(err)}`);
  process.exit(1);
}
// Other programs wait for these two lines (stdout); everything else goes to stderr.
process.stdout.write(`notes: ${service.notesUrl}\nsync: ${service.syncUrl}\n`);
console.error(`[service] data folder ${config.dataDir}; sync certificate ${service.certFile}`);

let stopping = false;
const stop = () => {
  if (stopping) return;
  stopping = true;
  void service.close().then(() => process.exit(0));
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
