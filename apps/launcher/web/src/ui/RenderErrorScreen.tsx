// Shown in place of the page when drawing any part of it fails.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { TriangleAlert } from 'lucide-react';

interface State {
  error: unknown;
}

export class RenderErrorScreen extends Component<{ children: ReactNode }, State> {
  state: State = { error: undefined };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? 'unknown error' };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('Corvale hit an unrecoverable render error', error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (error === undefined) return this.props.children;
    const message = error instanceof Error ? error.message : String(error);
    return (
      <div role="alert" className="flex h-full items-center justify-center p-8" data-testid="render-error">
        <div className="w-full max-w-lg rounded-2xl border border-base-750 bg-base-900 p-6 shadow-2xl shadow-black/50">
          <TriangleAlert aria-hidden className="size-6 text-danger-500" />
          <h1 className="mt-3 text-17 font-semibold text-base-100">Something in Corvale broke</h1>
          <p className="mt-2 text-13 leading-relaxed text-base-400">
            Not the game, and not your settings — a part of this window failed to draw. Your favourites and history are untouched.
          </p>
          <pre className="selectable mt-4 max-h-40 overflow-auto rounded-lg border border-base-800 bg-base-950 p-3 font-mono text-11.5 whitespace-pre-wrap text-base-300">{message}</pre>
          <div className="mt-5 flex gap-2">
            <button type="button" onClick={() => this.setState({ error: undefined })} className="rounded-lg bg-accent-600 px-3.5 py-1.5 text-12.5 font-semibold text-base-100 hover:bg-accent-500">
              Try again
            </button>
            <button type="button" onClick={() => window.location.reload()} className="rounded-lg border border-base-750 px-3.5 py-1.5 text-12.5 text-base-300 hover:bg-base-800">
              Restart the window
            </button>
          </div>
        </div>
      </div>
    );
  }
}
