import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import './styles.css';
import { createQueryClient } from './queries/client';
import { rosterQuery } from './queries/servers';
import { AppShell } from './shell/AppShell';
import { connectSecrets, useAppStore } from './stores/app';
import { commandSecrets } from './stores/secrets';
import { RenderErrorScreen } from './ui/RenderErrorScreen';
import { checkForUpdateQuietly } from './update/updateFlow';

void connectSecrets(commandSecrets);

const root = document.getElementById('root');
if (root) {
  const queryClient = createQueryClient();
  // The roster is asked for before the first render, so that the core fetches it while the
  // page renders; the list's query then finds the same request under its key.
  void queryClient.prefetchQuery(rosterQuery(!useAppStore.getState().filters.hideFake));
  createRoot(root).render(
    <StrictMode>
      <RenderErrorScreen>
        <QueryClientProvider client={queryClient}>
          <AppShell />
        </QueryClientProvider>
      </RenderErrorScreen>
    </StrictMode>,
  );
  // Once per page load, after the first render is scheduled; StrictMode would run an effect twice.
  setTimeout(() => void checkForUpdateQuietly(), 0);
}
