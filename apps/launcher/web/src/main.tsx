import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import './styles.css';
import { createQueryClient } from './queries/client';
import { rosterQuery } from './queries/servers';
import { AppShell } from './shell/AppShell';
import { keepInstalledFonts } from './shell/fonts';
import { connectSecrets, useAppStore } from './stores/app';
import { commandSecrets } from './stores/secrets';
import { RenderErrorScreen } from './ui/RenderErrorScreen';
import { checkForUpdateQuietly } from './update/updateFlow';

void connectSecrets(commandSecrets);

/** How long the first render waits for the roster's answer at most. */
const FIRST_RENDER_WAIT_MS = 150;

const root = document.getElementById('root');
if (root) {
  const queryClient = createQueryClient();
  // The roster is asked for before the first render; the list's query then finds the same
  // request under its key. The core has usually fetched it by now, so the first render waits a
  // moment for it: the rows then come with the page's first frame, not with a second render
  // after the whole page's first. A slower answer does not hold the page longer than that.
  const roster = queryClient.prefetchQuery(rosterQuery(!useAppStore.getState().filters.hideFake));
  // While the core answers: the font stacks cut to the installed families, before any text
  // is styled (shell/fonts.ts).
  keepInstalledFonts();
  const renderPage = () => {
    const page = createRoot(root);
    // Rendered at once, in this task: a scheduled first render let the engine paint the empty
    // page first, which on a slow machine held the list back by some 30-70 ms.
    flushSync(() =>
      page.render(
        <StrictMode>
          <RenderErrorScreen>
            <QueryClientProvider client={queryClient}>
              <AppShell />
            </QueryClientProvider>
          </RenderErrorScreen>
        </StrictMode>,
      ),
    );
    // Once per page load, after the first render; StrictMode would run an effect twice.
    setTimeout(() => void checkForUpdateQuietly(), 0);
  };
  void Promise.race([roster, new Promise((settle) => setTimeout(settle, FIRST_RENDER_WAIT_MS))]).then(renderPage);
}
