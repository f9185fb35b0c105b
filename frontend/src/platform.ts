// Words that every screen uses to name the machine, its key store and the product.
export const machineWord = "Mac";
export const keychainWord = "macOS Keychain";
export const productName = "Voxmere";
