import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import './styles.css';
import { createQueryClient } from './queries/client';
import { AppShell } from './shell/AppShell';
import { connectSecrets } from './stores/app';
import { commandSecrets } from './stores/secrets';
import { RenderErrorScreen } from './ui/RenderErrorScreen';
import { checkForUpdateQuietly } from './update/updateFlow';

void connectSecrets(commandSecrets);

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <RenderErrorScreen>
        <QueryClientProvider client={createQueryClient()}>
          <AppShell />
        </QueryClientProvider>
      </RenderErrorScreen>
    </StrictMode>,
  );
  // Once per page load, after the first render is scheduled; StrictMode would run an effect twice.
  setTimeout(() => void checkForUpdateQuietly(), 0);
}
