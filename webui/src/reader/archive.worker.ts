/// <reference lib="webworker" />
import { archiveHost, type ArchiveRequest } from './archiveHost';

const handle = archiveHost();
const scope = self as unknown as DedicatedWorkerGlobalScope;
scope.onmessage = async (event: MessageEvent<ArchiveRequest>) => {
  const [answer, transfer] = await handle(event.data);
  scope.postMessage(answer, transfer);
};
