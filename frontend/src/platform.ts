// Words that every screen uses to name the machine, its key store and the product.
export const machineWord = "PC";
export const keychainWord = "Secret Service keyring";
export const productName = "Voxmere";
