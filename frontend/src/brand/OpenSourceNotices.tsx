// The notices dialog lives in notices/; this name stays for the screens that open it from here.
export { OpenSourceNotices } from "../notices/OpenSourceNotices";
