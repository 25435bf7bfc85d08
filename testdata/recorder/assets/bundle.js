function cartTotal() { return 3; }
window.cartTotal = cartTotal();
//# sourceMappingURL=bundle.js.map
