window.noinline = 1;
//# sourceMappingURL=data:application/json;charset=utf-8,{"version":3}
