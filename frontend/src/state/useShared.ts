// React's view of the shared store: the frame creates one store when the gates let the person in and hands it
// down through context; every screen reads the same snapshot.
import { createContext, useContext, useSyncExternalStore } from "react";
import type { SharedStore, SharedValues } from "./sharedStore";

export const SharedContext = createContext<SharedStore | null>(null);

export function useStore(): SharedStore {
  const store = useContext(SharedContext);
  if (!store) throw new Error("The shared state is read outside the main window's frame.");
  return store;
}

export function useShared(): SharedValues {
  const store = useStore();
  return useSyncExternalStore(store.watch, () => store.snapshot);
}
