// Every page of the signed-in application by address. A feature that lands replaces its
// placeholder here with its page.
import { lazy, type ReactElement } from 'react';
import { SettingsPage } from '../app/Settings';
import { CreatePage } from './CreatePage';
import { HomePage } from './HomePage';
import { ListPage } from '../lists/ListPage';
import { NotebooksPage } from './NotebooksPage';
import { SharedPage } from './SharedPage';
import { ShortcutsPage } from './ShortcutsPage';
import { TagsPage } from './TagsPage';
import { TemplatesPage } from './TemplatesPage';
import { TrashPage } from './TrashPage';
import { AccessRequestPage } from '../sharing/AccessRequestPage';
import { JoinPage } from '../sharing/JoinPage';
import { NotebookActions } from '../sharing/NotebookActions';

// Pages of their own load when first opened, not with the start of the application.
const SearchPage = lazy(() => import('../search/SearchPage').then((m) => ({ default: m.SearchPage })));
const AttachmentPage = lazy(() =>
  import('../attachment/AttachmentPage').then((m) => ({ default: m.AttachmentPage })),
);
const HistoryPage = lazy(() => import('../history/HistoryPage').then((m) => ({ default: m.HistoryPage })));
const CalendarPage = lazy(() => import('../calendar/CalendarPage').then((m) => ({ default: m.CalendarPage })));

export const PAGES: readonly { path: string; element: ReactElement }[] = [
  { path: '/home', element: <HomePage /> },
  { path: '/notes/:noteId?', element: <ListPage key="all" kind="all" /> },
  { path: '/calendar', element: <CalendarPage /> },
  { path: '/notebooks', element: <NotebooksPage /> },
  { path: '/notebooks/:notebookId/:noteId?', element: <ListPage key="notebook" kind="notebook" actions={<NotebookActions />} /> },
  { path: '/stacks/:stack/:noteId?', element: <ListPage key="stack" kind="stack" /> },
  { path: '/tags', element: <TagsPage /> },
  { path: '/tags/:tagId/:noteId?', element: <ListPage key="tag" kind="tag" /> },
  { path: '/shortcuts', element: <ShortcutsPage /> },
  { path: '/search/:noteId?', element: <SearchPage /> },
  { path: '/trash/:noteId?', element: <TrashPage /> },
  { path: '/shared', element: <SharedPage /> },
  { path: '/join/:token', element: <JoinPage /> },
  { path: '/access-requests/:requestId', element: <AccessRequestPage /> },
  { path: '/templates', element: <TemplatesPage /> },
  { path: '/settings/:tab?', element: <SettingsPage /> },
  { path: '/history/:noteId', element: <HistoryPage /> },
  { path: '/attachment/:attachmentId', element: <AttachmentPage /> },
  { path: '/create', element: <CreatePage /> },
];
