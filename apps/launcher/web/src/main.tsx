import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import './styles.css';
import { App } from './App';
import { createQueryClient } from './queries/client';
import { connectSecrets } from './stores/app';
import { unavailableSecrets } from './stores/secrets';
import { checkForUpdateQuietly } from './update/updateFlow';

void connectSecrets(unavailableSecrets);

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <QueryClientProvider client={createQueryClient()}>
        <App />
      </QueryClientProvider>
    </StrictMode>,
  );
  // Once per page load, after the first render is scheduled; StrictMode would run an effect twice.
  setTimeout(() => void checkForUpdateQuietly(), 0);
}
