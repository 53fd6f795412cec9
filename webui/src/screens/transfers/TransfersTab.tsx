// Settings → Import and export: bringing files in, exporting everything, and the recent
// transfers with their progress, errors and downloads.
import { ImportSection } from './ImportSection';
import { ExportSection } from './ExportSection';
import { TransferList } from './TransferList';
import { useTransferList, useTransfersApi } from './useTransfers';

export function TransfersTab() {
  const api = useTransfersApi();
  const transfers = useTransferList(api);
  return (
    <>
      <ImportSection api={api} transfers={transfers} />
      <ExportSection api={api} transfers={transfers} />
      <TransferList api={api} transfers={transfers} />
    </>
  );
}
