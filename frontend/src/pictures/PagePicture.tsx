// A page's heading picture: the kit's Figure with the page's file and shade, and any text set over it. The
// Dictate page passes no key and gets the picture of the current hour, kept current while it is shown.
import type { ReactNode } from "react";
import { Figure } from "../kit";
import { pictureFor, type PagePicture as Picture, type PagePictureKey } from "./pictures";
import { useDictatePicture } from "./useDictatePicture";

interface PagePictureProps {
  ratio?: string;
  className?: string;
  children?: ReactNode;
}

function PictureFigure({ picture, ratio, className, children }: PagePictureProps & { picture: Picture }) {
  return (
    <Figure src={picture.src} alt="" shade={picture.shade} ratio={ratio} className={className}>
      {children}
    </Figure>
  );
}

/** The heading picture of one page. */
export function PagePicture({ page, ...rest }: PagePictureProps & { page: PagePictureKey }) {
  return <PictureFigure picture={pictureFor(page)} {...rest} />;
}

/** The Dictate page's heading picture for the time of day. */
export function DictatePicture(props: PagePictureProps) {
  return <PictureFigure picture={useDictatePicture()} {...props} />;
}
