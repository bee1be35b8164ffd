// The pop-up menu element shared by the menu bar and the Pages panel's
// context menu. Rows are `{ label, shortcut, enabled, checked, title }` objects or
// `SEPARATOR`; a row that is chosen is handed to `onChoose`.

export const SEPARATOR = { type: "separator" };

// `className` adds classes to the pop-up; with `checks`, every row has a
// check column, marked for rows with `checked: true`.
export function buildPopup(rows, { className = "", checks = false, onChoose }) {
  const popup = document.createElement("div");
  popup.className = `qn-menu-popup ${className}`.trim();
  popup.setAttribute("role", "menu");
  for (const row of rows) {
    if (row.type === "separator") {
      const separator = document.createElement("div");
      separator.className = "qn-menu-sep";
      popup.append(separator);
      continue;
    }
    const item = document.createElement("button");
    item.type = "button";
    item.className = "qn-menu-item";
    item.setAttribute("role", "menuitem");
    item.disabled = row.enabled === false;
    if (row.title) {
      item.title = row.title;
    }
    if (checks) {
      const check = document.createElement("span");
      check.className = "qn-menu-check";
      check.textContent = row.checked === true ? "✓" : "";
      item.append(check);
    }
    const label = document.createElement("span");
    label.className = "qn-menu-label";
    label.textContent = row.label;
    item.append(label);
    if (row.shortcut) {
      const shortcut = document.createElement("span");
      shortcut.className = "qn-menu-shortcut";
      shortcut.textContent = row.shortcut;
      item.append(shortcut);
    }
    item.addEventListener("click", () => onChoose(row));
    popup.append(item);
  }
  return popup;
}
