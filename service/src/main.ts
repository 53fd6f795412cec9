import { configFromEnv } from './config.js';
import { startService } from './service.js';

const config = configFromEnv(process.env);
const service = await startService(config);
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
