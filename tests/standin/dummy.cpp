// Does nothing and returns 0, which C++ supplies for main.
int main(){}
