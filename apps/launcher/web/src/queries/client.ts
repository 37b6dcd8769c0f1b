import { QueryClient } from '@tanstack/react-query';

/**
 * The page's query cache: no asking again on focus, no retries, fresh for 0 s, dropped after
 * 5 min unused. Each query in this folder states where it differs.
 */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        refetchOnWindowFocus: false,
        retry: false,
        staleTime: 0,
        gcTime: 5 * 60_000,
      },
    },
  });
}
