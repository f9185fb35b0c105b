// The shared component kit: presentational components with no application state and no backend calls. Their
// classes all start with "k-"; the stylesheet comes with the kit.
import "./kit.css";
import "./datekit.css";

export { Button, type ButtonProps, type ButtonSize, type ButtonVariant } from "./Button";
export { FormField, TextInput, TextArea, Select } from "./fields";
export type { FormFieldProps, TextInputProps, TextAreaProps, SelectProps } from "./fields";
export { Toggle, Slider, sliderFill, type ToggleProps, type SliderProps } from "./controls";
export { SegmentedControl, Tabs, stepInRing } from "./choice";
export type { SegmentedControlProps, SegmentedOption, TabsProps, TabItem } from "./choice";
export { Alert, type AlertProps, type AlertTone } from "./Alert";
export { Badge, Kbd, type BadgeProps, type BadgeTone } from "./labels";
export { PageHeader, type PageHeaderProps } from "./PageHeader";
export { SectionCard, SettingRow, type SectionCardProps, type SettingRowProps } from "./cards";
export { ListRow, type ListRowProps } from "./ListRow";
export { Figure, EmptyState, type FigureProps, type EmptyStateProps } from "./Figure";
export { OverflowMenu, type OverflowMenuItem, type OverflowMenuProps } from "./OverflowMenu";
export { Popover, type PopoverProps } from "./Popover";
export { placeMenu, placePopover, GAP, MARGIN, type Box, type Position, type Size } from "./placement";
export { showRefusal, showToast, Toaster, TOAST_SHOWN_MS, TOAST_LEAVE_MS, REFUSAL_SHOWN_MS } from "./toasts";
export { cx } from "./classes";
export { keepTabInside } from "./focus";
export { enterSaves, isFieldEnter } from "./keys";
export { Icon, iconPath, type IconName } from "../icons";
