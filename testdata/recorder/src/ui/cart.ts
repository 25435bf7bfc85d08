export function cartTotal(): number {
  return 3;
}

window.cartTotal = cartTotal();
