import { useEffect, useState } from "react";
import { BrandMark } from "../brand/BrandMark";
import { productName } from "../platform";
import { invoke } from "../transport";

/** The main window's view. */
export function MainWindow() {
  const [platform, setPlatform] = useState("");

  useEffect(() => {
    let live = true;
    invoke<string>("get_platform").then(
      (answer) => live && setPlatform(answer),
      () => {}, // a getter that fails keeps its default
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="main-window">
      <BrandMark />
      <h1 className="main-title">{productName}</h1>
      <p className="main-platform">
        Running on <span data-testid="platform">{platform}</span>
      </p>
    </main>
  );
}
