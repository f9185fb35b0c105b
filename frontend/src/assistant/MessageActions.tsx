// What both chat windows show under a message: a runtime job's changes and Continue, and a reply's Retry,
// Continue, rating, versions and way on (a page, or a new chat). The main window opens a page itself; the
// quick-ask box asks the backend to open the main window on it.
import { JobActions } from "./JobActions";
import { ReplyActions, type ReplyActionsProps } from "./ReplyActions";

export function MessageActions(props: ReplyActionsProps) {
  return (
    <>
      <JobActions message={props.message} onPut={props.onPut} onStream={props.onStream} replies={props.replies} />
      <ReplyActions {...props} />
    </>
  );
}
