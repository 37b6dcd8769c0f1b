/** A Storage kept in memory; `full` makes every write fail as a full local storage does. */
export class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  full = false;
  writes = 0;
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    if (this.full) throw new Error('QuotaExceededError');
    this.writes += 1;
    this.items.set(key, String(value));
  }
}
