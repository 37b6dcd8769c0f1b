/** Lets the scripted core's answers (timers of 0 ms) and the promise chains behind them run. */
export const settle = () => new Promise((r) => setTimeout(r, 5));
