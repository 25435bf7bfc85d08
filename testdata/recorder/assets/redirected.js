window.redirected = 1;
//# sourceMappingURL=/moved.map
